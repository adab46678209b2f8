#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "log/CLogBuffers.h"
#include "log/CSingleton.h"

// Source location of a trace: "<file base name>:<line> [ <method> ] ".
struct CLogWhere
{
    const char* file;
    int line;
    const char* method;
};
std::ostream& operator<<(std::ostream& stream, const CLogWhere& where);

// A variable shown at the end of a message: "\n[LOG] ## <name> = <value>".
template <typename T>
struct CLogNamed
{
    const char* name;
    const T& value;
};
template <typename T>
std::ostream& operator<<(std::ostream& stream, const CLogNamed<T>& named)
{
    return stream << "\n[LOG] ## " << named.name << " = " << named.value;
}

// The process-wide logger.
//
// A message has a category and a level; it is written only when "log.conf" names the category with
// a level at or below the message's. Every call form checks that first, so a message that is not
// written is never formatted and costs no allocation. Written lines go to the calling thread's ring
// (CLogBuffers); the writer thread copies them to the logger's output: the output file a configuration
// names while it is open, standard output otherwise. The logger's own texts take the same way.
class CLog : public CLogBuffers, public CSingleton<CLog>
{
public:
    enum Level
    {
        kDebug = 0,
        kInfo = 1,
        kNotice = 2,
        kWarning = 3,
        kError = 4,
        kExcept = 5,
        kAssert = 6
    };

    // Receives every written line whole (not cut to the ring limit), on the thread that logged it.
    class Output
    {
    public:
        virtual ~Output() = default;
        virtual void Write(const std::string& line) = 0;
    };

    // The sink pointer. Assigning a new sink (or null) waits until calls into the old one that are in
    // progress on other threads have returned, so the old sink may be destroyed right after.
    class OutputHolder
    {
    public:
        OutputHolder() = default;
        OutputHolder(const OutputHolder&) = delete;
        OutputHolder& operator=(const OutputHolder&) = delete;

        OutputHolder& operator=(Output* output);
        operator Output*() const noexcept { return mSink.load(std::memory_order_acquire); }
        Output* operator->() const noexcept { return mSink.load(std::memory_order_acquire); }

        // Calls the sink, if any, with the line.
        void Deliver(const std::string& line);

    private:
        std::atomic<Output*> mSink{nullptr};
        std::atomic<int> mCallsInProgress{0};
    };

    OutputHolder mOutput;

    ~CLog() override;

    // ---- configuration

    // Reads a configuration file: replaces the category table as a whole and (re)opens the output file. Only
    // a regular file of at most 1 MiB is read (a FIFO or device is refused at once); at most 1024 categories.
    void ReadConf(const std::string& path);

    // ProgramData + "/Velmaro/log.conf"; empty when ProgramData is unknown.
    static std::string GetFixedConfPath();

    // The level named exactly so; prints a message to the logger's output and gives kError for any other text.
    int GetLevelFromName(const std::string& name);
    // "debug" ... "assert"; "unknown" outside 0..6.
    static const char* GetLevelName(int level);

    // The configured level of a category, -1 when the category is not configured.
    int GetCategoryLevel(const char* category) const noexcept;
    // A copy of the category table.
    std::map<std::string, int> GetCategories() const;
    // True when a message of this category and level is written.
    bool Accepts(const char* category, int level) const noexcept;
    // Accepts() of the process-wide logger.
    static bool IsEnabled(const char* category, int level);

    std::string GetOutputFileName() const;

    // ---- lines

    // The single entry of a finished message: filters, formats, queues and offers the line to the sink.
    void WriteStream(const char* category, int level, const std::ostream& message);
    void WriteStream(const char* category, int level, std::string_view message);

    // "[LOG] <ms> | <thread> | <category> | <level> | <message>\n", fields left-aligned and padded.
    std::string FormatLine(const char* category, int level, std::string_view message) const;

    // Text after the last "/" or "\".
    static const char* BaseName(const char* path) noexcept;

    // ---- call forms

    template <typename... Args>
    static void StreamArgs(std::ostream& stream, const Args&... args)
    {
        (void)stream;
        ((stream << args), ...);
    }

    template <typename... Args>
    static void Log(const char* category, int level, const Args&... args)
    {
        LogWith(category, level, [&](std::ostream& stream) { StreamArgs(stream, args...); });
    }

    template <typename... Args>
    static void LogDebug(const char* category, const Args&... args)
    {
        Log(category, kDebug, args...);
    }
    template <typename... Args>
    static void LogInfo(const char* category, const Args&... args)
    {
        Log(category, kInfo, args...);
    }
    template <typename... Args>
    static void LogNotice(const char* category, const Args&... args)
    {
        Log(category, kNotice, args...);
    }
    template <typename... Args>
    static void LogWarning(const char* category, const Args&... args)
    {
        Log(category, kWarning, args...);
    }
    template <typename... Args>
    static void LogError(const char* category, const Args&... args)
    {
        Log(category, kError, args...);
    }

    template <typename T>
    static CLogNamed<T> Named(const char* name, const T& value)
    {
        return CLogNamed<T>{name, value};
    }

    // A false condition logs "assert fail  => <expression>\nat file : <file> +<line>" and the extra
    // parts (a text on its own line, then named values) at level error, flushes the log, and throws
    // std::logic_error(expression) when the category is configured at kExcept or lower.
    template <typename... Extra>
    static void Assert(bool condition, const char* expression, int line, const char* file, const char* category,
                       const Extra&... extra)
    {
        if (condition)
            return;
        ReportFailure(expression, line, file, category, extra...);
        if (FlushForAssert(category))
            throw std::logic_error(expression != nullptr ? expression : "");
    }

    // The same report and flush as Assert, never a throw: for callers that carry on after the report whatever
    // the category's configuration. A holding condition costs one test.
    template <typename... Extra>
    static void AssertQuietly(bool condition, const char* expression, int line, const char* file, const char* category,
                              const Extra&... extra) noexcept
    {
        if (condition)
            return;
        ReportFailure(expression, line, file, category, extra...);
        FlushAfterFailure();
    }

    // The same report as Assert; never flushes or throws.
    template <typename... Extra>
    static void Check(bool condition, const char* expression, int line, const char* file, const char* category,
                      const Extra&... extra)
    {
        if (condition)
            return;
        ReportFailure(expression, line, file, category, extra...);
    }

private:
    friend class CSingleton<CLog>;

    struct CategoryTable
    {
        std::map<std::string, int, std::less<>> levels;
        // First bytes of the configured names: most unconfigured categories are refused on one bit.
        uint64_t firstBytes[4] = {0, 0, 0, 0};

        bool MayHold(const char* category) const noexcept
        {
            const unsigned char c = static_cast<unsigned char>(category[0]);
            return (firstBytes[c >> 6] >> (c & 63)) & 1u;
        }
    };

    struct Builder;

    // One line being built on the calling thread.
    class LineScope
    {
    public:
        LineScope(CLog& log, const char* category, int level);
        ~LineScope();
        LineScope(const LineScope&) = delete;
        LineScope& operator=(const LineScope&) = delete;

        std::ostream& Stream();
        void Commit();

    private:
        CLog& mLog;
        const char* mCategory;
        int mLevel;
        Builder* mBuilder;
        bool mOwned;
    };

    template <typename T>
    struct IsNamed : std::false_type
    {
    };
    template <typename T>
    struct IsNamed<CLogNamed<T>> : std::true_type
    {
    };

    CLog();

    template <typename Writer>
    static void LogWith(const char* category, int level, Writer&& writer) noexcept
    {
        try
        {
            CLog* log = GetInstance();
            if (!log->Accepts(category, level))
                return;
            LineScope line(*log, category, level);
            try
            {
                writer(line.Stream());
            }
            catch (...)
            {
                // A failed insertion leaves the message shorter.
            }
            line.Commit();
        }
        catch (...)
        {
            // Nothing reaches the caller of a log call; logging this failure would recurse into the logger.
        }
    }

    static void StreamFailureTail(std::ostream&) {}

    template <typename First, typename... Rest>
    static void StreamFailureTail(std::ostream& stream, const First& first, const Rest&... rest)
    {
        if constexpr (!IsNamed<First>::value)
            stream << '\n';
        StreamArgs(stream, first, rest...);
    }

    template <typename... Extra>
    static void ReportFailure(const char* expression, int line, const char* file, const char* category,
                              const Extra&... extra)
    {
        LogWith(category, kError, [&](std::ostream& stream) {
            stream << "assert fail  => " << (expression != nullptr ? expression : "")
                   << "\nat file : " << BaseName(file) << " +" << line;
            StreamFailureTail(stream, extra...);
        });
    }

    // Stops the writer (which flushes) and tells whether the category asks assertions to throw.
    static bool FlushForAssert(const char* category);
    // Stops the writer (which flushes); nothing it meets leaves it.
    static void FlushAfterFailure() noexcept;

    void ParseConf(const std::string& text, CategoryTable& table);
    void OpenOutputFile();
    std::string CompleteOutputFileName(const std::string& name) const;
    // Into a std::string or a fixed buffer (FixedText, CLog.cpp): the only instances are in CLog.cpp.
    template <typename Text>
    void AppendPrefix(Text& out, const char* category, int level) const;
    // The logger's line telling that lines did not reach the output file (named when file is not null), into out
    // (room bytes, cut to fit); returns its length. Allocates nothing: any thread that writes to the file may call it.
    size_t FormatLostLines(char* out, size_t room, uint64_t lines, int error, const char* file) const noexcept;
    void QueueLine(const std::string& line);
    void Publish(std::unique_ptr<CategoryTable> table);

    static int64_t NowTicks();

    std::atomic<const CategoryTable*> mTable{nullptr};
    // Every table ever published stays alive until destruction: readers take no lock.
    std::vector<std::unique_ptr<CategoryTable>> mTables;
    mutable std::mutex mConfMutex;

    // The file the logger appends to (CLog.cpp).
    class OutputFile;

    std::string mOutputFileName;
    std::string mOpenedFileName; // the file the logger writes into
    std::unique_ptr<OutputFile> mOutputFile;
    int64_t mStartTime = 0;
};

// ---- trace forms (the file base name and line come from the call site)

#define LOG_WHERE(method)          \
    CLogWhere                      \
    {                              \
        __FILE__, __LINE__, method \
    }

#define LOG_IN(category, method, ...) CLog::Log(category, CLog::kDebug, "In : ", LOG_WHERE(method), ##__VA_ARGS__)

#define LOG_OUT(category, method) CLog::Log(category, CLog::kDebug, "Out : ", LOG_WHERE(method))

#define LOG_AT(category, level, method, ...) CLog::Log(category, level, LOG_WHERE(method), ##__VA_ARGS__)

#define LOG_NAMED(var) CLog::Named(#var, (var))

#define LOG_CATCH(category, method, e) \
    CLog::Log(category, CLog::kError, "exception catched in ", LOG_WHERE(method), " what : ", (e).what())

#define LOG_CATCH_UNKNOWN(category, method) \
    CLog::Log(category, CLog::kError, "unknown exception catched in ", LOG_WHERE(method))

#define LOG_ASSERT(condition, category, ...) \
    CLog::Assert(static_cast<bool>(condition), #condition, __LINE__, __FILE__, category, ##__VA_ARGS__)

#define LOG_ASSERT_QUIETLY(condition, category, ...) \
    CLog::AssertQuietly(static_cast<bool>(condition), #condition, __LINE__, __FILE__, category, ##__VA_ARGS__)

#define LOG_CHECK(condition, category, ...) \
    CLog::Check(static_cast<bool>(condition), #condition, __LINE__, __FILE__, category, ##__VA_ARGS__)
