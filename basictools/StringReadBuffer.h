#pragma once

#include <ios>
#include <streambuf>
#include <string>

namespace Velmaro
{
// Reads a string where it is: a string stream would first copy it, doubling what a large text costs. The
// string must outlive the buffer and stay unchanged.
class StringReadBuffer : public std::streambuf
{
public:
    explicit StringReadBuffer(const std::string& inText)
    {
        char* begin = const_cast<char*>(inText.data());
        setg(begin, begin, begin + inText.size());
    }

protected:
    pos_type seekoff(off_type inOffset, std::ios_base::seekdir inDir, std::ios_base::openmode inWhich) override
    {
        if ((inWhich & std::ios_base::in) == 0)
            return pos_type(off_type(-1));
        const off_type size = egptr() - eback();
        const off_type base = inDir == std::ios_base::beg ? 0 : inDir == std::ios_base::cur ? gptr() - eback() : size;
        const off_type target = base + inOffset;
        if (target < 0 || target > size)
            return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type inPosition, std::ios_base::openmode inWhich) override
    {
        return seekoff(off_type(inPosition), std::ios_base::beg, inWhich);
    }
};
} // namespace Velmaro
