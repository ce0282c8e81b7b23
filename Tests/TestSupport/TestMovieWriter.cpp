/*
 * Encodes synthetic pictures and a sine tone and multiplexes them into one Ogg byte vector held in
 * memory. The header pages of both streams go straight to the output in the order a demuxer
 * expects. The video is then encoded in full, followed by the sound, and each finished data page
 * is copied into a shared list with its time and a running number. Sorting that list interleaves
 * the two streams, after which the pages are appended behind the headers. A stream that the
 * options leave out is skipped at every stage, cleanup included.
 */
#include "Tests/TestSupport/TestMovieWriter.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
struct TimedPage
{
    // Seconds at which the last packet completed so far in the page's stream ends.
    double time;
    // Position in creation order across both streams, which decides between pages of equal time.
    int order;
    std::vector<uint8_t> bytes;
};

void AppendPage(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// The copy is needed because an ogg_page only points into its stream's buffers, which later calls
// on that stream reuse.
std::vector<uint8_t> PageBytes(const ogg_page& page)
{
    std::vector<uint8_t> bytes;
    AppendPage(bytes, page);
    return bytes;
}

// The cast is for a C signature without const; the library copies the text and does not write to
// it.
void AddComments(th_comment& comment, const std::vector<std::string>& texts)
{
    for (const std::string& text : texts)
        th_comment_add(&comment, const_cast<char*>(text.c_str()));
}

// The time of a sound page; one that ends no packet keeps the time of the page before it.
double AudioPageTime(vorbis_dsp_state& state, const ogg_page& page, double& lastTime)
{
    // A Vorbis granule position counts samples up to the end of the last packet finished on the
    // page: 22050 at 44100 Hz gives 0.5 s.
    const ogg_int64_t granule = ogg_page_granulepos(&page);
    if (granule >= 0)
        lastTime = vorbis_granule_time(&state, granule);
    return lastTime;
}

const TestMovieFrame kPalette[] = {
    {81, 90, 240},  // red
    {145, 54, 34},  // green
    {41, 240, 110}, // blue
    {210, 16, 146}, // yellow
    {170, 166, 16}, // cyan
};
} // namespace

// The colours wrap around after the palette's last entry, so a count of 7 gives red, green, blue,
// yellow, cyan, red, green.
TestMovieOptions FlatColourMovie(int width, int height, int count)
{
    TestMovieOptions options;
    options.width = width;
    options.height = height;
    for (int i = 0; i < count; ++i)
        options.frames.push_back(kPalette[i % (sizeof(kPalette) / sizeof(kPalette[0]))]);
    return options;
}

std::vector<uint8_t> WriteTestMovie(const TestMovieOptions& options)
{
    std::vector<uint8_t> headerBytes;
    std::vector<TimedPage> pages;
    // Both sizes must be positive for a video stream. With neither stream the result is an empty
    // vector.
    const bool hasVideo = options.width > 0 && options.height > 0;
    const bool hasAudio = options.audioChannels > 0;

    ogg_stream_state videoStream;
    ogg_stream_state audioStream;
    th_enc_ctx* encoder = nullptr;
    th_info info;
    th_comment theoraComment;
    vorbis_info vorbisInfo;
    vorbis_comment vorbisComment;
    vorbis_dsp_state vorbisState;
    vorbis_block vorbisBlock;
    ogg_page page;
    ogg_packet packet;

    if (hasVideo)
    {
        // Serial number 1 here and 2 for the sound: a demuxer tells the streams apart by it, so
        // the two must differ.
        ogg_stream_init(&videoStream, 1);
        th_info_init(&info);
        // Theora codes whole 16 x 16 macroblocks, so the frame is rounded up to hold offset plus
        // picture: 4 + 20 = 24 becomes 32.
        info.frame_width = static_cast<ogg_uint32_t>((options.pictureX + options.width + 15) & ~15);
        info.frame_height = static_cast<ogg_uint32_t>((options.pictureY + options.height + 15) & ~15);
        info.pic_width = static_cast<ogg_uint32_t>(options.width);
        info.pic_height = static_cast<ogg_uint32_t>(options.height);
        info.pic_x = static_cast<ogg_uint32_t>(options.pictureX);
        info.pic_y = static_cast<ogg_uint32_t>(options.pictureY);
        info.colorspace = TH_CS_UNSPECIFIED;
        info.pixel_fmt = TH_PF_420;
        info.target_bitrate = options.videoTargetBitrate;
        // Without a target bitrate the encoder works at constant quality, and 63 is the top of its
        // range, which keeps flat colours close to their input.
        info.quality = options.videoTargetBitrate > 0 ? 0 : 63;
        info.fps_numerator = static_cast<ogg_uint32_t>(options.framesPerSecond);
        info.fps_denominator = 1;
        info.aspect_numerator = 1;
        info.aspect_denominator = 1;
        // The low 6 bits of a granule position count frames since the last keyframe, which limits
        // keyframes to 64 frames apart.
        info.keyframe_granule_shift = 6;
        encoder = th_encode_alloc(&info);
        th_comment_init(&theoraComment);
        AddComments(theoraComment, options.videoComments);
    }
    if (hasAudio)
    {
        ogg_stream_init(&audioStream, 2);
        vorbis_info_init(&vorbisInfo);
        vorbis_encode_init_vbr(&vorbisInfo, options.audioChannels, options.audioRate, 0.3f);
        vorbis_comment_init(&vorbisComment);
        for (const std::string& text : options.audioComments)
            vorbis_comment_add(&vorbisComment, text.c_str());
        vorbis_analysis_init(&vorbisState, &vorbisInfo);
        vorbis_block_init(&vorbisState, &vorbisBlock);
    }

    // Beginning-of-stream pages first, each alone on its page; then the other headers.
    if (hasVideo && th_encode_flushheader(encoder, &theoraComment, &packet) > 0)
    {
        ogg_stream_packetin(&videoStream, &packet);
        while (ogg_stream_flush(&videoStream, &page) > 0)
            AppendPage(headerBytes, page);
    }
    if (hasAudio)
    {
        ogg_packet identification, comment, codebooks;
        vorbis_analysis_headerout(&vorbisState, &vorbisComment, &identification, &comment, &codebooks);
        ogg_stream_packetin(&audioStream, &identification);
        // Flushing forces out a page that is not full yet; otherwise the next header would share
        // it.
        while (ogg_stream_flush(&audioStream, &page) > 0)
            AppendPage(headerBytes, page);
        ogg_stream_packetin(&audioStream, &comment);
        ogg_stream_packetin(&audioStream, &codebooks);
    }
    if (hasVideo)
    {
        // The first call gave the identification header; these give the remaining ones, until 0
        // says that none are left.
        while (th_encode_flushheader(encoder, &theoraComment, &packet) > 0)
            ogg_stream_packetin(&videoStream, &packet);
        while (ogg_stream_flush(&videoStream, &page) > 0)
            AppendPage(headerBytes, page);
    }
    if (hasAudio)
    {
        // Ending the page here makes the sound data begin on a fresh page, as Vorbis in Ogg
        // requires.
        while (ogg_stream_flush(&audioStream, &page) > 0)
            AppendPage(headerBytes, page);
    }

    int order = 0;
    if (hasVideo)
    {
        const int frameWidth = static_cast<int>(info.frame_width);
        const int frameHeight = static_cast<int>(info.frame_height);
        // The planes cover the whole encoded frame, padding included. With 4:2:0 sampling each
        // chroma plane is halved both ways: a 32 x 32 frame has 1024 luma and 256 samples per
        // chroma plane.
        std::vector<uint8_t> luma(static_cast<size_t>(frameWidth) * frameHeight);
        std::vector<uint8_t> cb(static_cast<size_t>(frameWidth / 2) * (frameHeight / 2));
        std::vector<uint8_t> cr(cb.size());
        // The fixed seed keeps the output repeatable, and carrying the state from frame to frame
        // makes the noise pictures differ.
        uint32_t noise = 12345;
        double videoTime = 0.0;
        const int frameCount = static_cast<int>(options.frames.size());
        for (int i = 0; i < frameCount; ++i)
        {
            const TestMovieFrame& colour = options.frames[static_cast<size_t>(i)];
            if (options.noisePictures)
            {
                for (uint8_t& value : luma)
                {
                    // Unsigned overflow wraps, as the generator needs. The top byte is taken
                    // because the low bits of such a generator repeat after short periods.
                    noise = noise * 1664525u + 1013904223u;
                    value = static_cast<uint8_t>(noise >> 24);
                }
                for (size_t k = 0; k < cb.size(); ++k)
                {
                    noise = noise * 1664525u + 1013904223u;
                    cb[k] = static_cast<uint8_t>(noise >> 24);
                    cr[k] = static_cast<uint8_t>(noise >> 16);
                }
            }
            else
            {
                std::fill(luma.begin(), luma.end(), colour.y);
                std::fill(cb.begin(), cb.end(), colour.u);
                std::fill(cr.begin(), cr.end(), colour.v);
            }
            th_ycbcr_buffer planes;
            planes[0] = {frameWidth, frameHeight, frameWidth, luma.data()};
            planes[1] = {frameWidth / 2, frameHeight / 2, frameWidth / 2, cb.data()};
            planes[2] = {frameWidth / 2, frameHeight / 2, frameWidth / 2, cr.data()};
            th_encode_ycbcr_in(encoder, planes);
            // Tells the encoder to mark the final packet as the end of the stream.
            const int last = i == frameCount - 1 ? 1 : 0;
            while (th_encode_packetout(encoder, last, &packet) > 0)
                ogg_stream_packetin(&videoStream, &packet);
            // A page per frame keeps pictures and sound finely interleaved. A page that ends no
            // packet (granule -1) keeps its place before the page that ends the frame.
            while (ogg_stream_flush(&videoStream, &page) > 0)
            {
                const ogg_int64_t granule = ogg_page_granulepos(&page);
                // The time is that of the frame's end, so at 16 frames per second the first
                // frame's last page gets 0.0625.
                if (granule >= 0)
                    videoTime = th_granule_time(encoder, granule);
                pages.push_back({videoTime, order++, PageBytes(page)});
            }
        }
    }
    if (hasAudio)
    {
        double audioTime = 0.0;
        // Samples per channel. Half a second at 44100 Hz is 22050: 21 chunks of 1024, one of 546,
        // then a negative count that ends the sound.
        const int total = static_cast<int>(options.audioSeconds * static_cast<float>(options.audioRate));
        const int chunk = 1024;
        const double step = 2.0 * 3.14159265358979323846 * options.toneFrequency / options.audioRate;
        // Until the encoder is told the sound ended (a write of nothing), which ends its stream.
        for (int start = 0;; start += chunk)
        {
            const int count = std::min(chunk, total - start);
            if (count > 0)
            {
                float** buffer = vorbis_analysis_buffer(&vorbisState, count);
                for (int i = 0; i < count; ++i)
                {
                    // Counting from the start of the sound, not of the chunk, keeps the sine
                    // continuous across chunk borders.
                    const int at = start + i;
                    // With a burst of 0.25 s at 44100 Hz, samples 0 to 11024 of each second sound
                    // and the others are zero.
                    const bool sounding = options.toneBurstSeconds <= 0.0f ||
                                          at % options.audioRate < options.toneBurstSeconds * options.audioRate;
                    const float sample = sounding ? static_cast<float>(0.5 * std::sin(step * at)) : 0.0f;
                    for (int c = 0; c < options.audioChannels; ++c)
                        buffer[c][i] = options.toneChannel < 0 || options.toneChannel == c ? sample : 0.0f;
                }
                vorbis_analysis_wrote(&vorbisState, count);
            }
            else
            {
                vorbis_analysis_wrote(&vorbisState, 0);
            }
            // A write may complete no block or several, so the encoder is drained each time; after
            // the empty write this also delivers the tail.
            while (vorbis_analysis_blockout(&vorbisState, &vorbisBlock) == 1)
            {
                vorbis_analysis(&vorbisBlock, nullptr);
                vorbis_bitrate_addblock(&vorbisBlock);
                while (vorbis_bitrate_flushpacket(&vorbisState, &packet) > 0)
                {
                    ogg_stream_packetin(&audioStream, &packet);
                    // Unlike a flush, this yields a page only once libogg considers it full
                    // enough, so one sound page can span many packets.
                    while (ogg_stream_pageout(&audioStream, &page) > 0)
                        pages.push_back({AudioPageTime(vorbisState, page, audioTime), order++, PageBytes(page)});
                }
            }
            if (count <= 0)
                break;
        }
        // Whatever the last pages did not take is still waiting in the stream and would be lost
        // without this.
        while (ogg_stream_flush(&audioStream, &page) > 0)
            pages.push_back({AudioPageTime(vorbisState, page, audioTime), order++, PageBytes(page)});
    }

    // Times never fall within a stream, so its pages keep their sequence. At equal times the video
    // page goes first, having been numbered earlier.
    std::stable_sort(pages.begin(), pages.end(), [](const TimedPage& a, const TimedPage& b) {
        return a.time < b.time || (a.time == b.time && a.order < b.order);
    });
    std::vector<uint8_t> out = headerBytes;
    for (const TimedPage& timed : pages)
        out.insert(out.end(), timed.bytes.begin(), timed.bytes.end());

    if (hasVideo)
    {
        th_encode_free(encoder);
        th_comment_clear(&theoraComment);
        th_info_clear(&info);
        ogg_stream_clear(&videoStream);
    }
    if (hasAudio)
    {
        // The block and the encoder state refer to the vorbis_info, so it is cleared after them.
        vorbis_block_clear(&vorbisBlock);
        vorbis_dsp_clear(&vorbisState);
        vorbis_comment_clear(&vorbisComment);
        vorbis_info_clear(&vorbisInfo);
        ogg_stream_clear(&audioStream);
    }
    return out;
}
