#include "cli/JpegCheck.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>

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

// Decodes every line; false when libjpeg gave up. Only plain C objects live in this frame
// (the line buffer is libjpeg's own, freed with `info`), so the jump back from OnError
// skips no destructor.
bool Decode(jpeg_decompress_struct& info, ErrorJump& error, const QByteArray& data) {
    if (setjmp(error.jump)) return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    jpeg_start_decompress(&info);
    const JDIMENSION width = info.output_width * static_cast<JDIMENSION>(info.output_components);
    if (width == 0 || info.output_height == 0) return false;
    JSAMPARRAY line = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, width, 1);
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, line, 1);
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

bool IsJpegPicture(const QByteArray& data) {
    if (data.size() < 4) return false;
    // Cheap refusals first: a JPEG starts with a start-of-image marker.
    if (static_cast<unsigned char>(data[0]) != 0xFF || static_cast<unsigned char>(data[1]) != 0xD8) return false;
    jpeg_decompress_struct info{};
    ErrorJump error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnError;
    error.manager.output_message = IgnoreMessage;
    const bool ok = Decode(info, error, data);
    jpeg_destroy_decompress(&info);
    return ok;
}

}  // namespace sorv
