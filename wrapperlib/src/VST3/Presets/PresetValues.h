#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Velmaro
{
namespace JuceVelmaroLib
{

// The values of a record: name -> value, sorted by name (byte order) like a std::map and used the same way,
// but held in one array. A tree costs a node allocation of about 80 bytes per value, which made a cache of
// large presets many times bigger than their files; here a value costs its name, its value and no more.
// Archived exactly as a std::map of the same types, so files read and write both ways.
template <class Value>
class PresetValueMap
{
public:
    using key_type = std::string;
    using mapped_type = Value;
    using value_type = std::pair<std::string, Value>;
    using size_type = std::size_t;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    PresetValueMap() = default;
    // As for a std::map, the first of equal names is kept.
    PresetValueMap(std::initializer_list<value_type> inEntries)
    {
        for (const value_type& entry : inEntries)
            insert(entry);
    }
    PresetValueMap& operator=(std::initializer_list<value_type> inEntries)
    {
        clear();
        for (const value_type& entry : inEntries)
            insert(entry);
        return *this;
    }

    iterator begin() { return mEntries.begin(); }
    iterator end() { return mEntries.end(); }
    const_iterator begin() const { return mEntries.begin(); }
    const_iterator end() const { return mEntries.end(); }
    const_iterator cbegin() const { return mEntries.cbegin(); }
    const_iterator cend() const { return mEntries.cend(); }

    size_type size() const { return mEntries.size(); }
    bool empty() const { return mEntries.empty(); }
    void clear() { mEntries.clear(); }
    // Bytes held by the array itself (the names' and texts' own heap blocks not included).
    size_type capacity_bytes() const { return mEntries.capacity() * sizeof(value_type); }

    iterator find(const std::string& inName)
    {
        const iterator it = LowerBound(inName);
        return it != mEntries.end() && it->first == inName ? it : mEntries.end();
    }
    const_iterator find(const std::string& inName) const
    {
        const const_iterator it = LowerBound(inName);
        return it != mEntries.end() && it->first == inName ? it : mEntries.end();
    }
    size_type count(const std::string& inName) const { return find(inName) != end() ? 1 : 0; }

    Value& at(const std::string& inName)
    {
        const iterator it = find(inName);
        if (it == end())
            throw std::out_of_range("no preset value named " + inName);
        return it->second;
    }
    const Value& at(const std::string& inName) const
    {
        const const_iterator it = find(inName);
        if (it == end())
            throw std::out_of_range("no preset value named " + inName);
        return it->second;
    }
    Value& operator[](const std::string& inName)
    {
        iterator it = LowerBound(inName);
        if (it == mEntries.end() || it->first != inName)
            it = mEntries.insert(it, value_type(inName, Value()));
        return it->second;
    }

    // Adds the entry unless its name is there; the entry and whether it was added.
    std::pair<iterator, bool> insert(const value_type& inEntry)
    {
        iterator it = LowerBound(inEntry.first);
        if (it != mEntries.end() && it->first == inEntry.first)
            return {it, false};
        return {mEntries.insert(it, inEntry), true};
    }
    size_type erase(const std::string& inName)
    {
        const iterator it = find(inName);
        if (it == end())
            return 0;
        mEntries.erase(it);
        return 1;
    }

    bool operator==(const PresetValueMap& inOther) const { return mEntries == inOther.mEntries; }
    bool operator!=(const PresetValueMap& inOther) const { return !(*this == inOther); }

    // Reading an archive: entries are appended as they come, then put in order once.
    void reserve(size_type inCount) { mEntries.reserve(inCount); }
    void AppendUnordered(std::string&& inName, Value&& inValue)
    {
        mEntries.emplace_back(std::move(inName), std::move(inValue));
    }
    // Sorts what was appended, keeping the first of equal names (what a std::map read would keep), and gives
    // back the spare room.
    void FinishAppending()
    {
        const auto byName = [](const value_type& a, const value_type& b) { return a.first < b.first; };
        if (!std::is_sorted(mEntries.begin(), mEntries.end(), byName))
            std::stable_sort(mEntries.begin(), mEntries.end(), byName);
        mEntries.erase(std::unique(mEntries.begin(), mEntries.end(),
                                   [](const value_type& a, const value_type& b) { return a.first == b.first; }),
                       mEntries.end());
        mEntries.shrink_to_fit();
    }

private:
    iterator LowerBound(const std::string& inName)
    {
        return std::lower_bound(mEntries.begin(), mEntries.end(), inName,
                                [](const value_type& entry, const std::string& name) { return entry.first < name; });
    }
    const_iterator LowerBound(const std::string& inName) const
    {
        return std::lower_bound(mEntries.begin(), mEntries.end(), inName,
                                [](const value_type& entry, const std::string& name) { return entry.first < name; });
    }

    std::vector<value_type> mEntries;
};

} // namespace JuceVelmaroLib
} // namespace Velmaro
