#include "log/CLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>
#include <thread>

#include "log/PathTools.h"
#include "platform/FileRead.h"

namespace
{
const char* const kLevelNames[] = {"debug", "info", "notice", "warning", "error", "except", "assert"};
constexpr int kLevelCount = 7;

// Longest "log.conf" line, without its line end.
constexpr size_t kMaxConfLineLength = 255;
// Largest "log.conf" read, and most categories it may configure.
constexpr size_t kMaxConfBytes = 1024 * 1024;
constexpr size_t kMaxConfCategories = 1024;

const char kConfBanner[] = "###################### \n";

unsigned CurrentThreadId()
{
    static thread_local const unsigned tid = static_cast<unsigned>(gettid());
    return tid;
}

// A line built in a fixed buffer, cut to the buffer's size: for lines that must not allocate.
class FixedText
{
public:
    FixedText(char* out, size_t room) : mOut(out), mRoom(room) {}

    void append(const char* text, size_t length)
    {
        length = std::min(length, mRoom - mSize);
        std::memcpy(mOut + mSize, text, length);
        mSize += length;
    }
    void append(size_t count, char c)
    {
        count = std::min(count, mRoom - mSize);
        std::memset(mOut + mSize, c, count);
        mSize += count;
    }
    void append(const char* text) { append(text, std::char_traits<char>::length(text)); }
    void push_back(char c) { append(1, c); }
    size_t size() const { return mSize; }

private:
    char* mOut;
    size_t mRoom;
    size_t mSize = 0;
};

template <typename Text>
void AppendPadded(Text& out, const char* text, size_t length, size_t width)
{
    out.append(text, length);
    if (length < width)
        out.append(width - length, ' ');
}

template <typename Text, typename Int>
void AppendNumberPadded(Text& out, Int value, size_t width)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    AppendPadded(out, digits, static_cast<size_t>(result.ptr - digits), width);
}

// Reads one line of at most kMaxConfLineLength characters (a trailing "\r" not counted) without ever
// holding more than that. A longer line is consumed to its end and reported through tooLong.
bool ReadConfLine(std::istream& in, std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr)
        return false;

    bool any = false;
    for (;;)
    {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof())
            break;
        any = true;
        if (c == '\n')
            break;
        if (line.size() <= kMaxConfLineLength)
            line.push_back(static_cast<char>(c));
        else
            tooLong = true;
    }
    size_t length = line.size();
    if (length > 0 && line[length - 1] == '\r')
        --length;
    if (length > kMaxConfLineLength)
        tooLong = true;
    return any;
}

std::vector<std::string> SplitTokens(const std::string& line)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            tokens.emplace_back(line, start, i - start);
    }
    return tokens;
}

// The decimal number at the start of the text; 0 when it does not start with a digit.
int LeadingNumber(const std::string& text)
{
    long long value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            break;
        value = std::min<long long>(value * 10 + (c - '0'), 1000000000LL);
    }
    return static_cast<int>(value);
}

// Streams the message into a string, reusing the string's capacity from line to line.
class LineStreamBuffer : public std::streambuf
{
public:
    explicit LineStreamBuffer(std::string& text) : mText(text) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        mText.push_back(traits_type::to_char_type(c));
        return c;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        mText.append(s, static_cast<size_t>(n));
        return n;
    }

private:
    std::string& mText;
};
} // namespace

// ---- trace helpers

std::ostream& operator<<(std::ostream& stream, const CLogWhere& where)
{
    return stream << CLog::BaseName(where.file) << ':' << where.line << " [ "
                  << (where.method != nullptr ? where.method : "") << " ] ";
}

const char* CLog::BaseName(const char* path) noexcept
{
    if (path == nullptr)
        return "";
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p)
    {
        if (*p == '/' || *p == '\\')
            base = p + 1;
    }
    return base;
}

// ---- line building

namespace
{
// Set when the calling thread's reusable builder has been destroyed (the thread is ending).
thread_local bool tThreadBuilderGone = false;
}

// One reusable line per thread, so that a thread that logs often does not allocate for each line.
struct CLog::Builder
{
    std::string text;
    LineStreamBuffer buffer{text};
    std::ostream stream{&buffer};
    bool busy = false;

    Builder()
    {
        text.reserve(512);
        stream.imbue(std::locale::classic());
    }

    void Begin()
    {
        busy = true;
        text.clear();
        // A fresh line starts with the default format, whatever the last message did to the stream.
        stream.clear();
        stream.flags(std::ios_base::dec | std::ios_base::skipws);
        stream.precision(6);
        stream.width(0);
        stream.fill(' ');
    }
};

CLog::LineScope::LineScope(CLog& log, const char* category, int level)
    : mLog(log), mCategory(category), mLevel(level), mBuilder(nullptr), mOwned(false)
{
    // The thread's builder is destroyed with the thread's other thread-local objects; a line logged by
    // one destroyed after it must not touch it.
    struct ThreadBuilder
    {
        Builder builder;
        ~ThreadBuilder() { tThreadBuilderGone = true; }
    };
    static thread_local ThreadBuilder threadBuilder;
    if (!tThreadBuilderGone && !threadBuilder.builder.busy)
    {
        mBuilder = &threadBuilder.builder;
    }
    else
    {
        // A message whose argument logs while it is streamed, or a line from the thread's last
        // moments: the line gets its own builder.
        mBuilder = new Builder();
        mOwned = true;
    }
    mBuilder->Begin();
    mLog.AppendPrefix(mBuilder->text, mCategory, mLevel);
}

CLog::LineScope::~LineScope()
{
    mBuilder->busy = false;
    if (mOwned)
        delete mBuilder;
}

std::ostream& CLog::LineScope::Stream()
{
    return mBuilder->stream;
}

void CLog::LineScope::Commit()
{
    mBuilder->text.push_back('\n');
    mLog.QueueLine(mBuilder->text);
}

// ---- sink

namespace
{
// Sink calls in progress on this thread: a sink replaced from inside its own call must not wait for itself.
thread_local int tSinkCallDepth = 0;
}

CLog::OutputHolder& CLog::OutputHolder::operator=(Output* output)
{
    mSink.store(output, std::memory_order_seq_cst);
    while (mCallsInProgress.load(std::memory_order_seq_cst) > tSinkCallDepth)
        std::this_thread::yield();
    return *this;
}

void CLog::OutputHolder::Deliver(const std::string& line)
{
    if (mSink.load(std::memory_order_relaxed) == nullptr)
        return;
    // Count the call before reading the pointer: whoever clears the pointer then waits for it.
    mCallsInProgress.fetch_add(1, std::memory_order_seq_cst);
    ++tSinkCallDepth;
    Output* sink = mSink.load(std::memory_order_seq_cst);
    if (sink != nullptr)
    {
        try
        {
            sink->Write(line);
        }
        catch (...)
        {
            // Only the sink's copy is lost: the line is queued for the output already. Logging from here would
            // recurse into the sink.
        }
    }
    --tSinkCallDepth;
    mCallsInProgress.fetch_sub(1, std::memory_order_seq_cst);
}

// ---- output file

// The file a configuration names. Another logger may write the same file at the same time (a hosted plug-in's
// beside its host's, or another process's), so the file is only ever appended to, and each batch of whole lines
// the logger hands over goes out in one write: no line is overwritten or split by the other writer's.
//
// A batch the file refuses (a full disk, an I/O error) is dropped and counted, never kept back: the logger goes on
// and every later batch is tried. The first one that goes out is preceded by a line saying how many were lost; lines
// still lost when the file is closed are said on standard error.
class CLog::OutputFile : public std::streambuf
{
public:
    enum class Status
    {
        kOk,
        kCannotOpen,
        kNotRegular,
        kNotOwned,
        kNotOwnerOnly
    };

    explicit OutputFile(const CLog& log) : mLog(log), mStream(this)
    {
        // The logger's output is left-aligned; the process's standard output keeps its own format.
        mStream.setf(std::ios_base::left, std::ios_base::adjustfield);
        setp(mBuffer, mBuffer + sizeof(mBuffer));
    }
    ~OutputFile() override { Close(); }

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& Stream() { return mStream; }
    bool IsOpen() const { return mFd >= 0; }

    // Only a regular file of this user (or none yet, which is created owner-only) is opened, never through a link
    // and never with an open that could block on a FIFO. The first logger to open the file empties it; one that
    // finds it held by another logger appends to what that one wrote.
    Status Open(const std::string& name)
    {
        Close();
        mStream.clear();
        mLostLines = 0;
        mLostError = 0;
        struct stat existing = {};
        if (::lstat(name.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
            return Status::kNotRegular; // a device would be written, a FIFO could block, a link be followed
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                   S_IRUSR | S_IWUSR);
        if (fd < 0)
            return errno == ELOOP || errno == ENXIO ? Status::kNotRegular : Status::kCannotOpen;
        const Status status = Check(fd);
        if (status != Status::kOk)
        {
            ::close(fd);
            return status;
        }
        // Every logger holds a shared lock while it writes: the exclusive one is free only to the first.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::ftruncate(fd, 0) != 0)
        {
            ::close(fd);
            return Status::kCannotOpen;
        }
        ::flock(fd, LOCK_SH | LOCK_NB);
        mFd = fd;
        mName = name;
        return Status::kOk;
    }

    void Close()
    {
        WriteOut();
        if (mFd >= 0)
        {
            if (mLostLines > 0)
                ReportLostLines();
            ::close(mFd);
        }
        mFd = -1;
        mLostLines = 0;
        mLostError = 0;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!WriteOut())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof()))
        {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* text, std::streamsize n) override
    {
        const auto count = static_cast<size_t>(n);
        if (count > static_cast<size_t>(epptr() - pptr()))
        {
            if (!WriteOut())
                return 0;
            if (count > sizeof(mBuffer))
                return Emit(text, count) ? n : 0;
        }
        std::memcpy(pptr(), text, count);
        pbump(static_cast<int>(count));
        return n;
    }

    // The logger flushes after each batch: the batch goes out in one write.
    int sync() override { return WriteOut() ? 0 : -1; }

private:
    // Before anything is written or emptied: the file is this user's (another's file would be written into and
    // left as readable as its owner made it), and owner-only.
    static Status Check(int fd)
    {
        struct stat opened = {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
            return Status::kNotRegular;
        if (opened.st_uid != ::geteuid())
            return Status::kNotOwned;
        // A file others could read is made owner-only, as a new one is.
        if ((opened.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
            return Status::kNotOwnerOnly;
        return Status::kOk;
    }

    // Writes the buffered text and empties the buffer. False only without a file: text the file refuses is
    // counted as lost, and the stream stays good so that later text is tried.
    bool WriteOut()
    {
        const auto count = static_cast<size_t>(pptr() - pbase());
        setp(mBuffer, mBuffer + sizeof(mBuffer));
        return count == 0 || Emit(mBuffer, count);
    }

    bool Emit(const char* text, size_t count)
    {
        if (mFd < 0)
            return false;
        if (mLostLines > 0 && !WriteLostLines())
            mLostLines += CountLines(text, count);
        else
            WriteAll(text, count, true);
        return true;
    }

    // Tells how many lines were lost, on a line of its own: a write that failed part way, this logger's or that of
    // another logger of the file, may have left the file ending inside a line, which only a line feed is sure to end.
    bool WriteLostLines()
    {
        char line[256];
        line[0] = '\n';
        const size_t length = 1 + mLog.FormatLostLines(line + 1, sizeof(line) - 1, mLostLines, mLostError, nullptr);
        if (!WriteAll(line, length, false))
            return false;
        mLostLines = 0;
        mLostError = 0;
        return true;
    }

    // Lines the file never took: the file can no longer say so, standard error is the one place left.
    void ReportLostLines() const
    {
        char line[PATH_MAX + 256];
        const size_t length = mLog.FormatLostLines(line, sizeof(line), mLostLines, mLostError, mName.c_str());
        // A plain write: this may run while statics are being destroyed.
        for (size_t done = 0; done < length;)
        {
            const ssize_t written = ::write(STDERR_FILENO, line + done, length - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return;
            done += static_cast<size_t>(written);
        }
    }

    // Writes all the text, going on after a short write. When the file refuses the rest, the lines it held count
    // as lost (when countLost), and the file may now end inside a line.
    bool WriteAll(const char* text, size_t count, bool countLost)
    {
        size_t done = 0;
        while (done < count)
        {
            const ssize_t written = ::write(mFd, text + done, count - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
            {
                if (mLostError == 0)
                    mLostError = written < 0 ? errno : EIO;
                if (countLost)
                    mLostLines += CountLines(text + done, count - done);
                return false;
            }
            done += static_cast<size_t>(written);
        }
        return true;
    }

    // Lines begun in the text, a last one without its line feed included.
    static uint64_t CountLines(const char* text, size_t count)
    {
        if (count == 0)
            return 0;
        const auto feeds = static_cast<uint64_t>(std::count(text, text + count, '\n'));
        return feeds + (text[count - 1] != '\n' ? 1 : 0);
    }

    const CLog& mLog;
    int mFd = -1;
    uint64_t mLostLines = 0; // since the last line that went out
    int mLostError = 0;      // the first failure's
    std::string mName;
    std::ostream mStream;
    // More than the largest batch the logger writes: a ring's text, then a line a full ring could not take.
    char mBuffer[64 * 1024];
};

// ---- logger

CLog::CLog() : mOutputFile(std::make_unique<OutputFile>(*this))
{
    PrintToOutput("#### Log engine initialization.\n");
    mStartTime = NowTicks();
    StartThread();
    ReadConf(GetFixedConfPath());
}

CLog::~CLog()
{
    StopThread();
    PrintToOutput("#### Log engine destruction.\n");
    std::lock_guard<std::mutex> lock(mConfMutex);
    // Whatever is written after this (the rings' last flush) goes to standard output, not into a closed file.
    SetOutputStream(nullptr);
    mOutputFile->Close();
}

int64_t CLog::NowTicks()
{
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string CLog::GetFixedConfPath()
{
    std::string programData;
    if (!Velmaro::GetSystemFolderPath(0, programData))
        return std::string();
    return programData + "/Velmaro/log.conf";
}

int CLog::GetLevelFromName(const std::string& name)
{
    for (int level = 0; level < kLevelCount; ++level)
    {
        if (name == kLevelNames[level])
            return level;
    }
    PrintToOutput("Log level " + name + " not existing.\n");
    return kError;
}

const char* CLog::GetLevelName(int level)
{
    return level >= 0 && level < kLevelCount ? kLevelNames[level] : "unknown";
}

int CLog::GetCategoryLevel(const char* category) const noexcept
{
    const CategoryTable* table = mTable.load(std::memory_order_acquire);
    if (table == nullptr || category == nullptr)
        return -1;
    const auto it = table->levels.find(std::string_view(category));
    return it != table->levels.end() ? it->second : -1;
}

std::map<std::string, int> CLog::GetCategories() const
{
    const CategoryTable* table = mTable.load(std::memory_order_acquire);
    if (table == nullptr)
        return {};
    return std::map<std::string, int>(table->levels.begin(), table->levels.end());
}

bool CLog::Accepts(const char* category, int level) const noexcept
{
    const CategoryTable* table = mTable.load(std::memory_order_acquire);
    if (table == nullptr || category == nullptr || !table->MayHold(category))
        return false;
    const auto it = table->levels.find(std::string_view(category));
    return it != table->levels.end() && level >= it->second;
}

bool CLog::IsEnabled(const char* category, int level)
{
    try
    {
        return GetInstance()->Accepts(category, level);
    }
    catch (...)
    {
        return false;
    }
}

std::string CLog::GetOutputFileName() const
{
    std::lock_guard<std::mutex> lock(mConfMutex);
    return mOutputFileName;
}

bool CLog::FlushForAssert(const char* category)
{
    CLog* log = nullptr;
    try
    {
        log = GetInstance();
    }
    catch (...)
    {
        return false;
    }
    log->StopThread();
    const int level = log->GetCategoryLevel(category);
    return level >= 0 && level <= kExcept;
}

void CLog::FlushAfterFailure() noexcept
{
    try
    {
        GetInstance()->StopThread();
    }
    catch (...)
    {
        // The output refused the text (or there is no logger): nothing is left to tell it to.
    }
}

template <typename Text>
void CLog::AppendPrefix(Text& out, const char* category, int level) const
{
    const int32_t elapsedMs = static_cast<int32_t>((NowTicks() - mStartTime) / 10000);
    out.append("[LOG] ");
    AppendNumberPadded(out, elapsedMs, 6);
    out.append(" | ");
    AppendNumberPadded(out, CurrentThreadId(), 5);
    out.append(" | ");
    const char* name = category != nullptr ? category : "";
    AppendPadded(out, name, std::char_traits<char>::length(name), 15);
    out.append(" | ");
    if (level >= 0 && level < kLevelCount)
        AppendPadded(out, kLevelNames[level], std::char_traits<char>::length(kLevelNames[level]), 6);
    else
        AppendNumberPadded(out, level, 6);
    out.append(" | ");
}

size_t CLog::FormatLostLines(char* out, size_t room, uint64_t lines, int error, const char* file) const noexcept
{
    if (room == 0)
        return 0;
    FixedText text(out, room - 1); // the line feed always fits
    AppendPrefix(text, "log", kError);
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), lines);
    text.append(digits, static_cast<size_t>(result.ptr - digits));
    text.append(lines == 1 ? " log line lost" : " log lines lost");
    char reason[128];
    if (file != nullptr)
    {
        text.append(" (writing ");
        text.append(file);
        text.append(" failed: ");
    }
    else
    {
        text.append(" (write failed: ");
    }
    text.append(strerror_r(error, reason, sizeof(reason)));
    text.push_back(')');
    out[text.size()] = '\n';
    return text.size() + 1;
}

std::string CLog::FormatLine(const char* category, int level, std::string_view message) const
{
    std::string line;
    line.reserve(64 + message.size());
    AppendPrefix(line, category, level);
    line.append(message.data(), message.size());
    line.push_back('\n');
    return line;
}

void CLog::QueueLine(const std::string& line)
{
    Write(line.data(), std::min(line.size(), kMaxLineLength));
    mOutput.Deliver(line);
}

void CLog::WriteStream(const char* category, int level, std::string_view message)
{
    if (!Accepts(category, level))
        return;
    try
    {
        QueueLine(FormatLine(category, level, message));
    }
    catch (...)
    {
        // Nothing reaches the caller of a log call.
    }
}

void CLog::WriteStream(const char* category, int level, const std::ostream& message)
{
    if (!Accepts(category, level))
        return;
    try
    {
        std::string text;
        if (const auto* buffer = dynamic_cast<const std::stringbuf*>(message.rdbuf()))
            text = buffer->str();
        QueueLine(FormatLine(category, level, text));
    }
    catch (...)
    {
        // As above; logging this failure would recurse into the logger.
    }
}

// ---- configuration

void CLog::ReadConf(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mConfMutex);
    auto table = std::make_unique<CategoryTable>();

    if (path.empty())
    {
        PrintToOutput("#### Log conf file empty.\n");
    }
    else
    {
        PrintToOutput("## Config File : " + path + "\n");
        std::string text;
        const auto status = Velmaro::Platform::ReadRegularFile(path, kMaxConfBytes, text);
        if (status == Velmaro::Platform::FileReadStatus::kOk)
        {
            PrintToOutput(kConfBanner);
            PrintToOutput("## Log Conf parsing ## \n");
            PrintToOutput(kConfBanner);
            ParseConf(text, *table);
            PrintToOutput(kConfBanner);
        }
        else if (status == Velmaro::Platform::FileReadStatus::kMissing)
        {
            PrintToOutput("Conf file " + path + " not found.\n");
        }
        else
        {
            PrintToOutput("## ERROR : conf file " + path +
                          " not read : " + Velmaro::Platform::DescribeFileRead(status) + "\n");
        }
    }
    Publish(std::move(table));

    if (!mOutputFileName.empty())
    {
        mOutputFileName = CompleteOutputFileName(mOutputFileName);
        PrintToOutput("## Final Output File : " + mOutputFileName + "\n");
    }
    OpenOutputFile();
}

void CLog::ParseConf(const std::string& text, CategoryTable& table)
{
    std::istringstream in(text, std::ios::in | std::ios::binary);

    int debugAll = 0;
    std::string line;
    bool tooLong = false;
    for (;;)
    {
        try
        {
            if (!ReadConfLine(in, line, tooLong))
                break;
        }
        catch (const std::exception& e)
        {
            // A folder or a failing device: what was read so far holds.
            PrintToOutput("## WARNING : reading stopped : " + std::string(e.what()) + "\n");
            break;
        }
        if (tooLong)
        {
            PrintToOutput("## WARNING : this line is ignored as longer than 255 characters\n");
            continue;
        }
        line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }), line.end());
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        if (line.compare(0, 2, "//") == 0)
            continue;

        const std::vector<std::string> tokens = SplitTokens(line);
        if (tokens.size() != 2)
        {
            PrintToOutput("## WARNING : this line is ignored as not well-formed " + line + "\n");
            continue;
        }
        const std::string& key = tokens[0];
        const std::string& value = tokens[1];
        if (key == "OutputFile")
        {
            PrintToOutput("## OutputFile : " + value + "\n");
            mOutputFileName = value;
        }
        else if (key == "DebugAllFlag")
        {
            PrintToOutput("## DebugAllFlag : " + value + "\n");
            debugAll = LeadingNumber(value);
        }
        else
        {
            std::ostringstream shown;
            shown << "## Category : " << std::left << std::setw(12) << key << " level : " << value << '\n';
            PrintToOutput(shown.str());
            const int level = debugAll >= 1 ? kDebug : GetLevelFromName(value);
            if (table.levels.size() >= kMaxConfCategories && table.levels.count(key) == 0)
            {
                PrintToOutput("## WARNING : this line is ignored as more than " + std::to_string(kMaxConfCategories) +
                              " categories are configured\n");
                continue;
            }
            table.levels.emplace(key, level); // the first line for a category wins
        }
    }
}

void CLog::Publish(std::unique_ptr<CategoryTable> table)
{
    // Readers never lock, so a table stays alive until destruction once published. Re-reading a
    // configuration seen before switches back to its table instead of keeping another copy.
    for (const auto& entry : table->levels)
    {
        const unsigned char c = entry.first.empty() ? 0 : static_cast<unsigned char>(entry.first[0]);
        table->firstBytes[c >> 6] |= uint64_t{1} << (c & 63);
    }
    const CategoryTable* current = mTable.load(std::memory_order_relaxed);
    if (current != nullptr && current->levels == table->levels)
        return;
    for (const auto& kept : mTables)
    {
        if (kept->levels == table->levels)
        {
            mTable.store(kept.get(), std::memory_order_release);
            return;
        }
    }
    mTables.push_back(std::move(table));
    mTable.store(mTables.back().get(), std::memory_order_release);
}

std::string CLog::CompleteOutputFileName(const std::string& name) const
{
    if (name.find_first_of("/\\") != std::string::npos)
        return name;

    // "Wed Jan 02 02:03:55 1980\n" -> "1980_Jan_02_02-03-55"
    std::string stamp = Velmaro::FormatToString(static_cast<std::time_t>(mStartTime / 10000000));
    stamp = Velmaro::ReplaceAll(stamp, " ", "_");
    stamp = Velmaro::ReplaceAll(stamp, ":", "-");
    stamp = Velmaro::ReplaceAll(stamp, "\n", "");
    const size_t first = stamp.find('_');
    const size_t last = stamp.rfind('_');
    if (first != std::string::npos && last != first)
        stamp = stamp.substr(last + 1) + stamp.substr(first, last - first);

    std::string desktop;
    Velmaro::GetSystemFolderPath(3, desktop);
    return desktop + "/" + name + "_" + stamp;
}

void CLog::OpenOutputFile()
{
    const std::string name = mOutputFileName;
    if (mOutputFile->IsOpen())
    {
        if (name == mOpenedFileName)
        {
            PrintToOutput("#### Stdout redirected to file " + name + "\n");
            return;
        }
        // Another file: lines queued so far belong to the old one.
        Flush();
        SetOutputStream(nullptr);
        mOutputFile->Close();
        mOpenedFileName.clear();
    }

    // No name: nothing to open (and no attempt to create a file a scan watcher would see).
    const OutputFile::Status status = name.empty() ? OutputFile::Status::kCannotOpen : mOutputFile->Open(name);
    if (status == OutputFile::Status::kNotRegular)
    {
        PrintToOutput("#### Output file not open, not a regular file (" + name + ")\n");
        return;
    }
    if (status == OutputFile::Status::kNotOwned)
    {
        PrintToOutput("#### Output file not open, owned by another user (" + name + ")\n");
        return;
    }
    if (status == OutputFile::Status::kNotOwnerOnly)
    {
        PrintToOutput("#### Output file not open, cannot be made owner-only (" + name + ")\n");
        return;
    }
    if (status != OutputFile::Status::kOk)
    {
        PrintToOutput("#### Output file not open (" + name + ")\n");
        return;
    }
    // The file is this logger's output, never the process's standard output: another module's logger writes
    // there, and the file must not take in its lines nor outlive the stream pointing at it.
    SetOutputStream(&mOutputFile->Stream());
    mOpenedFileName = name;
    PrintToOutput("#### Stdout redirected to file " + name + "\n");
}
