// Small helpers shared by the video reader and writer (FFmpeg's libraries).
#pragma once

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <string>

namespace qor {

// Bicubic when a size changes; exact rounding and full chroma either way.
constexpr int kScaleFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

inline std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

inline std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

inline std::string pixelFormatName(AVPixelFormat format) {
    const char* name = av_get_pix_fmt_name(format);
    return name ? name : "unknown";
}

// FFmpeg's own messages stay out of the host's standard error: every fault reaches the user as
// the host's one line.
inline void quietFFmpeg() { av_log_set_level(AV_LOG_QUIET); }

// The YUV matrix and range of a picture, for the RGB side of `scaler`: BT.709 where the file says
// so, BT.601 otherwise; full range where the file says so, limited otherwise.
inline void setYuvMatrix(SwsContext* scaler, AVColorSpace space, AVColorRange range, bool toYuv) {
    const int* table = sws_getCoefficients(space == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    const int yuvFull = range == AVCOL_RANGE_JPEG ? 1 : 0;
    // sws_setColorspaceDetails(context, source table, source full range, destination table,
    // destination full range, brightness, contrast, saturation); RGB is always full range.
    if (toYuv)
        sws_setColorspaceDetails(scaler, table, 1, table, yuvFull, 0, 1 << 16, 1 << 16);
    else
        sws_setColorspaceDetails(scaler, table, yuvFull, table, 1, 0, 1 << 16, 1 << 16);
}

} // namespace qor
