// Minimal fuzz driver for g++ builds: replays every file of the given corpus folders, then feeds mutated
// copies of them (and random bytes) to the target until the time budget is spent. Deterministic seed, so a
// failure repeats; a crash is reported by the sanitizers or the signal that ends the process.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Defined by the fuzz target linked with this driver; each input is passed to it as a pointer and
// a length.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{
std::vector<uint8_t> readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Applies 1 to 4 random edits: replace a byte, flip one bit, insert, erase, cut at pos, or
// duplicate a slice. On an empty input pos is 0 and only the insert changes anything.
void mutate(std::vector<uint8_t>& d, std::mt19937& rng)
{
    std::uniform_int_distribution<int> op(0, 5);
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < n; ++k)
    {
        const size_t pos = d.empty() ? 0 : rng() % d.size();
        switch (op(rng))
        {
        case 0:
            if (!d.empty())
                d[pos] = static_cast<uint8_t>(rng());
            break;
        case 1:
            if (!d.empty())
                d[pos] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 2:
            d.insert(d.begin() + static_cast<long>(pos), static_cast<uint8_t>(rng()));
            break;
        case 3:
            if (!d.empty())
                d.erase(d.begin() + static_cast<long>(pos));
            break;
        case 4:
            if (!d.empty())
                d.resize(pos);
            break;
        default:
            if (!d.empty())
            {
                // Duplicate a slice: grows nesting and repeated structures.
                const size_t len = std::min<size_t>(d.size() - pos, 1 + rng() % 64);
                // The slice is copied out first, because inserting into d can reallocate it and
                // invalidate iterators into it.
                std::vector<uint8_t> slice(d.begin() + static_cast<long>(pos),
                                           d.begin() + static_cast<long>(pos + len));
                d.insert(d.begin() + static_cast<long>(rng() % d.size()), slice.begin(), slice.end());
            }
        }
    }
    // The 1 MiB cap keeps repeated duplication from growing inputs without bound.
    if (d.size() > (1u << 20))
        d.resize(1u << 20);
}
} // namespace

int main(int argc, char** argv)
{
    double seconds = 10;
    std::vector<std::vector<uint8_t>> corpus;
    for (int i = 1; i < argc; ++i)
    {
        // "--seconds=" is 10 characters long; a value that is not a number makes atof give 0, so
        // no mutated runs happen.
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
        {
            seconds = std::atof(argv[i] + 10);
            continue;
        }
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        // Passing ec makes errors return false instead of throwing, so a missing path is skipped
        // without a message.
        if (std::filesystem::is_directory(p, ec))
        {
            std::vector<std::filesystem::path> files;
            for (auto& e : std::filesystem::directory_iterator(p, ec))
                if (e.is_regular_file())
                    files.push_back(e.path());
            // Directory order is unspecified; sorting it makes the replay order, and so every run
            // with the fixed seed, the same.
            std::sort(files.begin(), files.end());
            for (auto& f : files)
                corpus.push_back(readFile(f));
        }
        else if (std::filesystem::is_regular_file(p, ec))
            corpus.push_back(readFile(p));
    }
    for (auto& c : corpus)
        LLVMFuzzerTestOneInput(c.data(), c.size());
    if (corpus.empty())
        corpus.emplace_back();

    std::mt19937 rng(12345);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    unsigned long runs = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        // A copy is mutated, so the corpus entries stay as they were read.
        std::vector<uint8_t> d = corpus[rng() % corpus.size()];
        mutate(d, rng);
        LLVMFuzzerTestOneInput(d.data(), d.size());
        ++runs;
    }
    // Reached only if no input ended the process.
    std::printf("fuzz: %zu corpus inputs, %lu mutated runs, no crash\n", corpus.size(), runs);
    return 0;
}
