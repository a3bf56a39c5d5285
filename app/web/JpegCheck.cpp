#include "web/JpegCheck.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

namespace sorv {

namespace {

struct ErrorJump {
    jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is a pointer to this
    std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

void IgnoreMessage(j_common_ptr) {}

// A decompressor over `data` whose errors jump back instead of ending the program.
struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorJump error{};

    Decompressor() {
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = OnError;
        error.manager.output_message = IgnoreMessage;
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

int64_t RoundUp(int64_t value, int64_t step) {
    return step <= 0 ? value : (value + step - 1) / step * step;
}

// After jpeg_read_header: what the picture is and what decoding it would keep.
JpegHeader HeaderOf(jpeg_decompress_struct& info) {
    JpegHeader h;
    h.width = static_cast<int>(info.image_width);
    h.height = static_cast<int>(info.image_height);
    h.components = info.num_components;
    h.progressive = info.progressive_mode != 0;
    // A progressive or multi-scan picture is decoded through a whole-image coefficient
    // buffer: per component its blocks, padded to whole MCUs, 64 coefficients each.
    if (!h.progressive && !jpeg_has_multiple_scans(&info)) return h;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& comp = info.comp_info[c];
        const int64_t wide = RoundUp(comp.width_in_blocks, comp.h_samp_factor);
        const int64_t high = RoundUp(comp.height_in_blocks, comp.v_samp_factor);
        h.coefficientBytes += wide * high * DCTSIZE2 * static_cast<int64_t>(sizeof(JCOEF));
    }
    return h;
}

// Reads the header into `header`; false when libjpeg gave up. Only plain C objects live in
// this frame, so the jump back from OnError skips no destructor.
bool ReadHeader(Decompressor& d, const QByteArray& data, JpegHeader& header) {
    if (setjmp(d.error.jump)) return false;
    jpeg_create_decompress(&d.info);
    // libjpeg holds itself to the bound too (what it cannot keep in memory it would put in
    // a backing store, which this build of it has not, so it stops).
    d.info.mem->max_memory_to_use = static_cast<long>(kMaxPictureMemory);
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return false;
    header = HeaderOf(d.info);
    return true;
}

// Decodes every line of a picture whose header has been read; false when libjpeg gave up.
bool DecodeLines(Decompressor& d) {
    jpeg_decompress_struct& info = d.info;
    if (setjmp(d.error.jump)) return false;
    jpeg_start_decompress(&info);
    const JDIMENSION width = info.output_width * static_cast<JDIMENSION>(info.output_components);
    if (width == 0 || info.output_height == 0) return false;
    JSAMPARRAY line = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, width, 1);
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, line, 1);
    jpeg_finish_decompress(&info);
    return true;
}

bool StartsLikeJpeg(const QByteArray& data) {
    return data.size() >= 4 && static_cast<unsigned char>(data[0]) == 0xFF &&
           static_cast<unsigned char>(data[1]) == 0xD8;
}

}  // namespace

bool PictureFitsBounds(int64_t width, int64_t height, int64_t decoderBytes) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
    return decoderBytes >= 0 && width * height * 4 + decoderBytes <= kMaxPictureMemory;
}

std::optional<JpegHeader> ReadJpegHeader(const QByteArray& data) {
    if (!StartsLikeJpeg(data)) return std::nullopt;
    Decompressor d;
    JpegHeader header;
    if (!ReadHeader(d, data, header)) return std::nullopt;
    return header;
}

bool JpegFitsBounds(const JpegHeader& header) {
    return PictureFitsBounds(header.width, header.height, header.coefficientBytes);
}

bool IsJpegPicture(const QByteArray& data) {
    // Cheap refusals first: a JPEG starts with a start-of-image marker.
    if (!StartsLikeJpeg(data)) return false;
    Decompressor d;
    JpegHeader header;
    if (!ReadHeader(d, data, header) || !JpegFitsBounds(header)) return false;
    return DecodeLines(d);
}

}  // namespace sorv
