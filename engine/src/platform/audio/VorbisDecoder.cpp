#include "VorbisDecoder.h"

#include <cstring>

#include "FileAccess.h"

namespace audio {

namespace {

std::size_t readFile(void* out, std::size_t size, std::size_t count, void* handle)
{
    return std::fread(out, size, count, static_cast<std::FILE*>(handle));
}

int seekFile(void* handle, ogg_int64_t offset, int whence)
{
    return fseeko(static_cast<std::FILE*>(handle), static_cast<off_t>(offset), whence);
}

long tellFile(void* handle)
{
    return static_cast<long>(ftello(static_cast<std::FILE*>(handle)));
}

// The file stays ours: libvorbisfile must not close it (close_func null).
const ov_callbacks fileCallbacks = {readFile, seekFile, nullptr, tellFile};

constexpr int bigEndianOutput = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 1 : 0;

// The sample rates that OpenAL Soft plays. A header may claim anything: a
// rate beyond an int, one whose stream buffers would take most of the
// memory, or one so low that a buffer holds no frame and never ends.
constexpr long minRate = 1000;
constexpr long maxRate = 384000;

// A Vorbis stream begins with three header packets: identification, comment
// and setup. libvorbisfile assembles each whole and then copies the comments
// out of it, so a file's forged comment of 400 MB took 800 MB to open. Real
// comment headers hold a few KB (some MB with a cover picture), setup
// headers some tens of KB: a file whose headers do not end within the first
// maxHeaderBytes bytes is refused before libvorbisfile sees it.
constexpr long maxHeaderBytes = 8L << 20;

bool isIdentificationHeader(const ogg_packet& packet)
{
    static const unsigned char magic[] = {0x01, 'v', 'o', 'r', 'b', 'i', 's'};
    return packet.bytes >= static_cast<long>(sizeof magic) &&
           std::memcmp(packet.packet, magic, sizeof magic) == 0;
}

// Whether the headers of the file's first Vorbis stream end within its
// first maxHeaderBytes bytes. Pages are read as libvorbisfile reads them
// (junk between them skipped, other streams' pages passed over); a file
// that ends or breaks earlier is left to libvorbisfile to judge. The file
// is read from its start and left anywhere.
bool headersEndInTime(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_SET) != 0) return true;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    bool haveStream = false;
    int packets = 0;
    long read = 0;
    bool done = false, ended = false;
    while (!done && !ended && read <= maxHeaderBytes) {
        constexpr long chunk = 64 * 1024;
        char* buffer = ogg_sync_buffer(&sync, chunk);
        const std::size_t got = buffer ? std::fread(buffer, 1, chunk, file) : 0;
        if (got == 0) {
            ended = true;
            break;
        }
        ogg_sync_wrote(&sync, static_cast<long>(got));
        read += static_cast<long>(got);
        ogg_page page;
        int found = 0;
        while (!done && (found = ogg_sync_pageout(&sync, &page)) != 0) {
            if (found < 0) continue; // junk skipped
            if (!haveStream) {
                if (!ogg_page_bos(&page)) continue;
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                haveStream = true;
                packets = 0;
            }
            if (ogg_page_serialno(&page) != stream.serialno) continue;
            ogg_stream_pagein(&stream, &page);
            ogg_packet packet;
            while (!done && ogg_stream_packetout(&stream, &packet) == 1) {
                if (packets == 0 && !isIdentificationHeader(packet)) {
                    // Not Vorbis: libvorbisfile looks at the next stream.
                    ogg_stream_clear(&stream);
                    haveStream = false;
                    break;
                }
                done = ++packets == 3;
            }
        }
    }
    if (haveStream) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return done || ended;
}

} // namespace

VorbisDecoder::~VorbisDecoder()
{
    closeFile();
}

void VorbisDecoder::closeFile()
{
    if (isOpen) ov_clear(&file);
    if (handle) std::fclose(handle);
    isOpen = false;
    failed = false;
    handle = nullptr;
}

Result VorbisDecoder::open(const std::string& path)
{
    closeFile();
    // A FIFO would hang the open, a folder or device the decoder.
    FileStatus status;
    handle = openRegularFile(path, status);
    if (!handle) return status == FileStatus::Missing ? Result::FileNotFound : Result::FileBad;
    if (!headersEndInTime(handle)) {
        closeFile();
        return Result::HeaderTooLarge;
    }
    if (std::fseek(handle, 0, SEEK_SET) != 0) {
        closeFile();
        return Result::FileBad;
    }

    const int opened = ov_open_callbacks(handle, &file, nullptr, 0, fileCallbacks);
    if (opened != 0) {
        // libvorbisfile leaves nothing to clear when opening fails.
        closeFile();
        return opened == OV_EREAD ? Result::FileBad : Result::Format;
    }
    isOpen = true;

    const vorbis_info* info = ov_info(&file, -1);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate < minRate || info->rate > maxRate) {
        closeFile();
        return Result::Format;
    }
    channels = info->channels;
    rate = static_cast<int>(info->rate);
    const ogg_int64_t total = ov_pcm_total(&file, -1);
    length = total > 0 ? static_cast<std::uint64_t>(total) : 0;
    return Result::Ok;
}

std::size_t VorbisDecoder::read(std::int16_t* out, std::size_t frames)
{
    if (!isOpen || failed) return 0;
    const std::size_t frameBytes = sizeof(std::int16_t) * static_cast<std::size_t>(channels);
    char* bytes = reinterpret_cast<char*>(out);
    std::size_t wanted = frames * frameBytes;
    std::size_t done = 0;
    while (done < wanted) {
        int link = 0;
        const long got =
            ov_read(&file, bytes + done, static_cast<int>(wanted - done), bigEndianOutput, 2, 1, &link);
        if (got == OV_HOLE) continue; // a gap in the data; decoding resumes after it
        if (got < 0) {
            // libvorbis is not safe to use on a stream it could not decode:
            // a crafted codebook divides by zero once it is read again.
            failed = true;
            break;
        }
        if (got == 0) break;
        const vorbis_info* info = ov_info(&file, link);
        if (!info || info->channels != channels || info->rate != rate) break;
        done += static_cast<std::size_t>(got);
    }
    return done / frameBytes;
}

Result VorbisDecoder::seek(std::uint64_t frame)
{
    if (!isOpen) return Result::NotInitialized;
    if (failed) return Result::Format;
    return ov_pcm_seek(&file, static_cast<ogg_int64_t>(frame)) == 0 ? Result::Ok : Result::InvalidParam;
}

Result VorbisDecoder::readAll(std::vector<std::int16_t>& samples, std::uint64_t maxBytes)
{
    samples.clear();
    if (!isOpen || failed) return Result::Format;
    const auto channelCount = static_cast<std::uint64_t>(channels);
    const std::uint64_t frameBytes = sizeof(std::int16_t) * channelCount;
    const std::uint64_t maxFrames = maxBytes / frameBytes;
    if (length > maxFrames) return Result::SampleTooLong;
    // The declared length is within the bound; reserving it spares the
    // growing vector its spare capacity, up to twice what it holds.
    samples.reserve(static_cast<std::size_t>(length * channelCount));

    constexpr std::size_t chunkFrames = 4096;
    std::uint64_t frames = 0;
    for (;;) {
        // One chunk past the bound at most: the last one tells whether the
        // data goes on.
        if (frames > maxFrames) {
            samples = std::vector<std::int16_t>();
            return Result::SampleTooLong;
        }
        samples.resize(static_cast<std::size_t>((frames + chunkFrames) * channelCount));
        const std::size_t got = read(samples.data() + frames * channelCount, chunkFrames);
        frames += got;
        if (got < chunkFrames) break;
    }
    if (frames > maxFrames) {
        samples = std::vector<std::int16_t>();
        return Result::SampleTooLong;
    }
    samples.resize(static_cast<std::size_t>(frames * channelCount));
    return frames > 0 ? Result::Ok : Result::Format;
}

} // namespace audio
