// Memory, file and host streams, the byte primitives, and the bulk paths of
// the library's own streams against byte-by-byte reading.
#include "codec/codec.h"
#include "picture_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(Streams, MemoryStreamReadsWritesAndRefusesAtTheEnd)
{
    unsigned char block[2] = {0xAB, 0xCD};
    ISTREAM s{};
    // Non-zero values are planted here so that the checks can tell a field that opening resets
    // from one it leaves alone.
    s.count = 7;
    s.reserved1 = s.reserved2 = 9;
    ASSERT_EQ(is_init_mem(&s, block, 2), 0);
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.unget, -1);
    EXPECT_EQ(s.reserved1 | s.reserved2, 0);
    EXPECT_EQ(s.count, 7) << "opening does not reset count";
    // The whole argument is returned but only its low byte is stored, so 0x112 leaves 0x12 in the
    // block.
    EXPECT_EQ(is_putc(&s, 0x112), 0x112);
    EXPECT_EQ(is_putc(&s, 0x34), 0x34);
    EXPECT_EQ(is_putc(&s, 0x56), -1);
    // 7 plus the two stored bytes; the refused third one is not counted.
    EXPECT_EQ(s.count, 9);
    EXPECT_EQ(block[0], 0x12);
    // Closing a memory stream reports -1, so that result does not mean that data was lost.
    EXPECT_EQ(is_close_file(&s), -1);

    ISTREAM e{};
    is_init_mem(&e, block, 0);
    unsigned char buf[4];
    EXPECT_EQ(is_getc(&e), -1);
    EXPECT_EQ(is_read(&e, buf, 4), -1);

    // No block at all reads and writes nothing, whatever size comes with it.
    ISTREAM none{};
    is_init_mem(&none, nullptr, 100);
    EXPECT_EQ(is_getc(&none), -1);
    EXPECT_EQ(is_read(&none, buf, 4), -1);
    EXPECT_EQ(is_putc(&none, 1), -1);
    EXPECT_EQ(ipic_load_mem(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(ipic_load_mem(nullptr, 64, nullptr), nullptr);
}

TEST(Streams, PushBackHoldsOneByteAndLeavesCount)
{
    unsigned char block[3] = {1, 2, 3};
    ISTREAM s{};
    is_init_mem(&s, block, 3);
    EXPECT_EQ(is_getc(&s), 1);
    EXPECT_EQ(is_ungetc(&s, 1), 1);
    // The slot is still occupied by the 1, so a second push is refused and does not overwrite it.
    EXPECT_EQ(is_ungetc(&s, 9), -1);
    const int count = s.count;
    EXPECT_EQ(is_getc(&s), 1);
    // The pushed-back byte was counted when first read, so reading it again must not count it
    // twice.
    EXPECT_EQ(s.count, count);
    EXPECT_EQ(is_read32le(&s), -1) << "only two bytes left";
    // The failed 32-bit read still used up the two bytes that were there, so a caller cannot retry
    // with a smaller read.
    EXPECT_EQ(s.pos, 3);
}

TEST(Streams, WordReadersAndWriters)
{
    unsigned char block[8] = {0x34, 0x12, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
    ISTREAM s{};
    is_init_mem(&s, block, 8);
    EXPECT_EQ(is_read16le(&s), 0x1234);
    EXPECT_EQ(is_read16be(&s), 0x3412);
    EXPECT_EQ(is_read32le(&s), -1) << "FF FF FF FF reads as the failure value";

    unsigned char out[8] = {};
    is_init_mem(&s, out, 8);
    // Returns its argument unchanged but stores only the low 16 bits, here 45 23. The 32-bit value
    // then starts at out[2] and ends with its top byte 0A in out[5].
    EXPECT_EQ(is_write16le(&s, 0x12345), 0x12345);
    EXPECT_EQ(is_write32le(&s, 0x0A0B0C0D), 0x0A0B0C0D);
    EXPECT_EQ(out[0], 0x45);
    EXPECT_EQ(out[1], 0x23);
    EXPECT_EQ(out[2], 0x0D);
    EXPECT_EQ(out[5], 0x0A);
    unsigned char block2[4] = {0x12, 0x34, 0x56, 0x78};
    is_init_mem(&s, block2, 4);
    EXPECT_EQ(is_read32be(&s), 0x12345678);
}

TEST(Streams, BlockReadSkipAndWriteCountWhatMoved)
{
    unsigned char block[4] = {5, 6, 7, 8};
    unsigned char buf[10] = {};
    ISTREAM s{};
    is_init_mem(&s, block, 4);
    EXPECT_EQ(is_read(&s, buf, 10), 4);
    EXPECT_EQ(buf[3], 8);
    EXPECT_EQ(s.count, 4);
    // An empty request at the end gives -1, not 0, so a result of 0 should not be expected here.
    EXPECT_EQ(is_read(&s, buf, 0), -1);

    is_init_mem(&s, block, 4);
    s.count = 0;
    is_skip(&s, 3);
    // A negative skip does nothing. The stream stays after the third byte, and the next read gives
    // 8.
    is_skip(&s, -5);
    EXPECT_EQ(is_getc(&s), 8);
    is_skip(&s, 100);
    // Three bytes skipped plus one read; the skip of 100 finds nothing left and adds nothing.
    EXPECT_EQ(s.count, 4);

    unsigned char out[3];
    is_init_mem(&s, out, 3);
    s.count = 0;
    // A write that only partly fits reports the bytes stored. The next one, with no room at all,
    // gives -1.
    EXPECT_EQ(is_write(&s, block, 4), 3);
    EXPECT_EQ(is_write(&s, block, 1), -1);
    EXPECT_EQ(s.count, 3);
}

TEST(Streams, FileStreams)
{
    const char *path = "codec_stream_test.bin";
    ISTREAM s{};
    ASSERT_EQ(is_open_file(&s, path, "wb"), 0);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(is_write(&s, "abc", 3), 3);
    is_putc(&s, 'd');
    EXPECT_EQ(is_close_file(&s), 0);

    ASSERT_EQ(is_open_file(&s, path, "rb"), 0);
    // Cleared by hand because opening keeps the old count, which still holds the bytes written
    // above.
    s.count = 0;
    unsigned char buf[8];
    EXPECT_EQ(is_getc(&s), 'a');
    EXPECT_EQ(is_read(&s, buf, 8), 3);
    EXPECT_EQ(buf[2], 'd');
    EXPECT_EQ(is_getc(&s), -1);
    EXPECT_EQ(s.count, 4);
    is_close_file(&s);
    std::remove(path);

    ISTREAM m{};
    EXPECT_EQ(is_open_file(&m, "codec_no_such_file.bin", "rb"), -1);
    // A failed open leaves state at -1, and closing or reading the stream afterwards fails cleanly
    // with -1.
    EXPECT_EQ(m.state, -1);
    EXPECT_EQ(is_close_file(&m), -1);
    EXPECT_EQ(is_getc(&m), -1);
}

TEST(Streams, HostStreamIsDrivenThroughItsCallbacks)
{
    HostStream h({1, 2, 3});
    unsigned char buf[8];
    EXPECT_EQ(is_read(&h.s, buf, 8), 3);
    // Three calls deliver bytes and the fourth fails, so the remaining four of the eight requested
    // are never asked for.
    EXPECT_EQ(h.calls, 4) << "stops at the first failing byte";
    EXPECT_EQ(h.s.count, 3);
}

// The bulk helpers of the codecs leave an own stream exactly where reading
// byte by byte through a host stream would, also past the end.
TEST(Streams, BulkUnitsMatchByteByByteReading)
{
    // Seven bytes are not a multiple of 2 or 4, so a request can run out in the middle of a unit.
    Bytes data = {1, 2, 3, 4, 5, 6, 7};
    // An unget of -1 means no pushed-back byte; n is the total in bytes and unit the size of one
    // item. In {9, 8, 4} the pushed byte and the seven data bytes make exactly 8, while {9, 10, 2}
    // runs two short.
    struct Case {
        int unget, n, unit;
    } cases[] = {{-1, 4, 1}, {-1, 8, 2}, {9, 8, 4}, {-1, 12, 4}, {9, 10, 2}};
    for (const Case &c : cases) {
        ISTREAM own{};
        is_init_mem(&own, data.data(), static_cast<int>(data.size()));
        HostStream host(data);
        if (c.unget >= 0) {
            is_ungetc(&own, c.unget);
            is_ungetc(&host.s, c.unget);
        }
        unsigned char a[16], b[16];
        nz_read_units(&own, a, c.n, c.unit);
        nz_read_units(&host.s, b, c.n, c.unit);
        // All n bytes are compared, including those past the end of the data, so both paths must
        // fill that tail alike.
        EXPECT_EQ(Bytes(a, a + c.n), Bytes(b, b + c.n)) << c.n << "/" << c.unit;
        EXPECT_EQ(own.count, host.s.count);
        EXPECT_EQ(own.unget, host.s.unget);
        // One more read shows whether both streams stopped at the same position, which equal
        // counts alone would not prove.
        EXPECT_EQ(is_getc(&own), is_getc(&host.s));
    }
    ISTREAM own{};
    is_init_mem(&own, data.data(), 7);
    EXPECT_TRUE(nz_skip_until_end(&own, 5));
    // 1LL << 40 does not fit in 32 bits, so the length must not be narrowed on the way. Only two
    // bytes remain, so the skip reports false and count stops at 7.
    EXPECT_FALSE(nz_skip_until_end(&own, 1LL << 40));
    EXPECT_EQ(own.count, 7);
}

} // namespace
