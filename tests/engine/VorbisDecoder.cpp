// The Vorbis decoder before libvorbisfile: what a file's headers may cost.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../engine/src/platform/audio/VorbisDecoder.h"

#include <vorbis/vorbisenc.h>

using audio::Result;

namespace {

constexpr int rate = 22050;
constexpr int frames = rate / 10;

void writePages(ogg_stream_state& stream, std::FILE* file, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        std::fwrite(page.header, 1, static_cast<std::size_t>(page.header_len), file);
        std::fwrite(page.body, 1, static_cast<std::size_t>(page.body_len), file);
    }
}

void putU32(std::vector<unsigned char>& bytes, std::size_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A Vorbis comment header: its type and mark, the vendor, one comment, the
// framing bit.
std::vector<unsigned char> commentHeader(const std::string& text)
{
    const std::string vendor = "Brimwick test";
    std::vector<unsigned char> bytes = {0x03, 'v', 'o', 'r', 'b', 'i', 's'};
    putU32(bytes, vendor.size());
    bytes.insert(bytes.end(), vendor.begin(), vendor.end());
    putU32(bytes, 1);
    putU32(bytes, text.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0x01);
    return bytes;
}

// A valid mono Ogg Vorbis file of a tenth of a second of silence whose
// comment header holds one comment of commentBytes bytes.
void writeOgg(const std::string& path, std::size_t commentBytes)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    ASSERT_TRUE(file);
    vorbis_info info;
    vorbis_info_init(&info);
    ASSERT_EQ(vorbis_encode_init_vbr(&info, 1, rate, 0.1f), 0);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 7);

    ogg_packet identification, comments, setup;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &setup);
    // libvorbis writes a comment byte by byte into a buffer that grows by a
    // few hundred bytes at a time: the large one is put together here.
    std::vector<unsigned char> large = commentHeader("COMMENT=" + std::string(commentBytes, 'x'));
    comments.packet = large.data();
    comments.bytes = static_cast<long>(large.size());
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &setup);
    writePages(stream, file.get(), true);

    float** channels = vorbis_analysis_buffer(&dsp, frames);
    std::fill(channels[0], channels[0] + frames, 0.0f);
    vorbis_analysis_wrote(&dsp, frames);
    vorbis_analysis_wrote(&dsp, 0);
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
            ogg_stream_packetin(&stream, &packet);
            writePages(stream, file.get(), false);
        }
    }
    writePages(stream, file.get(), true);

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
}

} // namespace

// libvorbisfile holds a header packet whole and copies its comments out of
// it: a file's comment of 400 MB took 800 MB to open. Real comments are a
// few KB, some MB with a cover picture in them.
TEST(VorbisHeaders, AFileWhoseCommentIsFarLargerThanARealOneIsRefusedBeforeItIsDecoded)
{
    constexpr std::size_t mebibyte = 1 << 20;
    const struct
    {
        std::size_t commentBytes;
        Result expected;
    } cases[] = {
        {0, Result::Ok},
        {4 * mebibyte, Result::Ok},
        {9 * mebibyte, Result::HeaderTooLarge},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.commentBytes);
        writeOgg("comment.ogg", one.commentBytes);
        audio::VorbisDecoder decoder;
        ASSERT_EQ(decoder.open("comment.ogg"), one.expected);
        if (one.expected != Result::Ok) continue;
        std::vector<std::int16_t> samples;
        ASSERT_EQ(decoder.readAll(samples), Result::Ok);
        EXPECT_EQ(samples.size(), std::size_t(frames));
    }
}

// The pages before the headers count too: the decoder would read through
// any amount of junk to find them.
TEST(VorbisHeaders, HeadersFarIntoTheFileAreRefused)
{
    writeOgg("late.ogg", 0);
    std::string ogg;
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen("late.ogg", "rb"), std::fclose);
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
            ogg.append(buffer, got);
    }
    for (const std::size_t junk : {std::size_t(1000), std::size_t(9) << 20}) {
        SCOPED_TRACE(junk);
        {
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen("late.ogg", "wb"), std::fclose);
            const std::string padding(junk, 'j');
            std::fwrite(padding.data(), 1, padding.size(), file.get());
            std::fwrite(ogg.data(), 1, ogg.size(), file.get());
        }
        audio::VorbisDecoder decoder;
        EXPECT_EQ(decoder.open("late.ogg"), junk < 1000000 ? Result::Ok : Result::HeaderTooLarge);
    }
}
