// The SDK subset library links and its growing memory stream keeps what is written.
#include <gtest/gtest.h>

#include "base/source/fstreamer.h"
#include "public.sdk/source/common/memorystream.h"

using namespace Steinberg;

TEST(MemoryStream, WriteThenReadBack)
{
    // owned() takes over the new stream's first reference without adding one, so the IPtr's single
    // release at the end of the test frees it.
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    const char text[] = "lumbra state";
    int32 written = 0;
    // sizeof(text) counts the closing null, so 13 bytes go in; that null is what lets EXPECT_STREQ
    // compare the read-back buffer later.
    ASSERT_EQ(stream->write(const_cast<char*>(text), sizeof(text), &written), kResultOk);
    EXPECT_EQ(written, static_cast<int32>(sizeof(text)));

    {
        // The streamer writes at the stream's current position, right after the 13 text bytes: 4
        // bytes of integer, then 8 of double.
        IBStreamer streamer(stream, kLittleEndian);
        EXPECT_TRUE(streamer.writeInt32(0x12345678));
        EXPECT_TRUE(streamer.writeDouble(0.25));
    }

    int64 pos = 0;
    // Back to the start, so the text comes out first and the second streamer continues from byte
    // 13.
    ASSERT_EQ(stream->seek(0, IBStream::kIBSeekSet, &pos), kResultOk);
    char back[sizeof(text)] = {};
    int32 read = 0;
    ASSERT_EQ(stream->read(back, sizeof(back), &read), kResultOk);
    EXPECT_EQ(read, static_cast<int32>(sizeof(text)));
    EXPECT_STREQ(back, text);

    IBStreamer streamer(stream, kLittleEndian);
    int32 i = 0;
    double d = 0;
    EXPECT_TRUE(streamer.readInt32(i));
    EXPECT_TRUE(streamer.readDouble(d));
    EXPECT_EQ(i, 0x12345678);
    EXPECT_DOUBLE_EQ(d, 0.25);
    // After 13 + 4 + 8 = 25 bytes the stream is at its end, so another 4-byte read must fail.
    EXPECT_FALSE(streamer.readInt32(i)); // nothing left
}
