#include "uikit/ImageCodec.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include "uikit/ImageCodecIcon.h"

namespace ui {

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr auto kPngARGB32 = PNG_FORMAT_BGRA;
constexpr auto kPngRGB32 = PNG_FORMAT_BGR;
constexpr J_COLOR_SPACE kJpegARGB32 = JCS_EXT_BGRX;
#else
constexpr auto kPngARGB32 = PNG_FORMAT_ARGB;
constexpr auto kPngRGB32 = PNG_FORMAT_RGB;
constexpr J_COLOR_SPACE kJpegARGB32 = JCS_EXT_XRGB;
#endif

ns::Error corrupt(const std::string& what) {
    return ns::Error(ns::CocoaErrorDomain, ns::FileReadCorruptFileError, "The image data is damaged: " + what);
}

void premultiply(Bitmap& bm) {
    auto* d = bm.data();
    bool opaque = true;
    for (int y = 0; y < bm.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(d + static_cast<std::size_t>(y) * bm.stride());
        for (int x = 0; x < bm.width(); ++x) {
            std::uint32_t p = row[x], a = p >> 24;
            if (a == 255) continue;
            opaque = false;
            auto m = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (m((p >> 16) & 0xff) << 16) | (m((p >> 8) & 0xff) << 8) | m(p & 0xff);
        }
    }
    bm.markDirty();
    bm.setOpaque(opaque);
}

// Unpremultiplied copy of the pixels, 4 bytes each in native ARGB32 order.
std::vector<std::uint8_t> unpremultiplied(const Bitmap& bm, bool& opaque) {
    int w = bm.width(), h = bm.height();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    const auto* d = bm.data();
    opaque = true;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(d + static_cast<std::size_t>(y) * bm.stride());
        auto* dst = reinterpret_cast<std::uint32_t*>(out.data() + static_cast<std::size_t>(y) * w * 4);
        for (int x = 0; x < w; ++x) {
            std::uint32_t p = row[x], a = p >> 24;
            if (a != 255) opaque = false;
            if (a == 0) {
                dst[x] = 0;
            } else if (a == 255) {
                dst[x] = p;
            } else {
                auto u = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
                dst[x] = (a << 24) | (u((p >> 16) & 0xff) << 16) | (u((p >> 8) & 0xff) << 8) | u(p & 0xff);
            }
        }
    }
    return out;
}

// --- PNG ---

ImageCodec::Decoded decodePNG(const std::uint8_t* data, std::size_t size, ns::Error* error) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, size)) {
        ns::setError(error, corrupt(std::string("PNG: ") + img.message));
        return {};
    }
    if (!Bitmap::sizeAllowed(img.width, img.height)) {
        png_image_free(&img);
        ns::setError(error, corrupt("PNG: the image is too large"));
        return {};
    }
    bool gray = !(img.format & PNG_FORMAT_FLAG_COLOR) && !(img.format & PNG_FORMAT_FLAG_COLORMAP);
    auto bm = Bitmap::create(static_cast<int>(img.width), static_cast<int>(img.height));
    if (!bm) {
        png_image_free(&img);
        ns::setError(error, corrupt("PNG: out of memory"));
        return {};
    }
    img.format = kPngARGB32;
    // Untagged 16-bit data is sRGB, as browsers read it (libpng would assume linear).
    img.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    if (!png_image_finish_read(&img, nullptr, bm->data(), bm->stride(), nullptr)) {
        ns::setError(error, corrupt(std::string("PNG: ") + img.message));
        png_image_free(&img);
        return {};
    }
    premultiply(*bm);
    bm->setGrayscale(gray && bm->isOpaque());
    return {bm, 1};
}

// --- JPEG ---

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool truncated;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    c->err->format_message(c, e->message);
    std::longjmp(e->jump, 1);
}

void jpegEmit(j_common_ptr c, int level) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) e->truncated = true;
}

void jpegSilent(j_common_ptr) {}

// Everything the decoder touches between setjmp and longjmp is plain data, so
// the jump skips no destructor.
struct JpegDecodeJob {
    const std::uint8_t* data;
    std::size_t size;
    Bitmap* (*allocate)(void* ctx, int w, int h);
    void* ctx;
    int exif;
    bool gray;
    char message[JMSG_LENGTH_MAX];
};

bool runJpegDecode(JpegDecodeJob* job) {
    jpeg_decompress_struct cinfo;
    JpegError jerr;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpegErrorExit;
    jerr.mgr.emit_message = jpegEmit;
    jerr.mgr.output_message = jpegSilent;
    jerr.truncated = false;
    jerr.message[0] = 0;
    std::uint8_t* volatile cmykRow = nullptr;
    if (setjmp(jerr.jump)) {
        std::memcpy(job->message, jerr.message, sizeof jerr.message);
        jpeg_destroy_decompress(&cinfo);
        std::free(cmykRow);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, job->data, static_cast<unsigned long>(job->size));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&cinfo, TRUE);
    for (auto* m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1) job->exif = ImageCodec::exifOrientation(m->data, m->data_length);
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    job->gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    cinfo.out_color_space = cmyk ? JCS_CMYK : kJpegARGB32;
    jpeg_start_decompress(&cinfo);
    Bitmap* bm = job->allocate(job->ctx, static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
    if (!bm) {
        std::snprintf(job->message, sizeof job->message, "the image is too large");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    auto* base = bm->data();
    int stride = bm->stride();
    if (cmyk) cmykRow = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(cinfo.output_width) * 4));
    while (cinfo.output_scanline < cinfo.output_height) {
        std::uint8_t* row = base + static_cast<std::size_t>(cinfo.output_scanline) * stride;
        JSAMPROW rows[1] = {cmyk ? cmykRow : row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
        auto* px = reinterpret_cast<std::uint32_t*>(row);
        if (cmyk) {
            // Adobe writes inverted CMYK; the decoder hands it over as stored.
            bool inverted = cinfo.saw_Adobe_marker;
            for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
                unsigned c = cmykRow[4 * x], m = cmykRow[4 * x + 1], yy = cmykRow[4 * x + 2], k = cmykRow[4 * x + 3];
                if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
                unsigned r = c * k / 255, g = m * k / 255, b = yy * k / 255;
                px[x] = 0xff000000u | (r << 16) | (g << 8) | b;
            }
        } else {
            for (JDIMENSION x = 0; x < cinfo.output_width; ++x) px[x] |= 0xff000000u;
        }
        if (jerr.truncated) break;
    }
    bool ok = !jerr.truncated && cinfo.output_scanline == cinfo.output_height;
    if (ok) jpeg_finish_decompress(&cinfo);
    else std::snprintf(job->message, sizeof job->message, "Premature end of JPEG file");
    jpeg_destroy_decompress(&cinfo);
    std::free(cmykRow);
    return ok;
}

ImageCodec::Decoded decodeJPEG(const std::uint8_t* data, std::size_t size, ns::Error* error) {
    ns::Ref<Bitmap> out;
    JpegDecodeJob job{};
    job.data = data;
    job.size = size;
    job.exif = 1;
    job.ctx = &out;
    job.allocate = [](void* ctx, int w, int h) -> Bitmap* {
        auto& ref = *static_cast<ns::Ref<Bitmap>*>(ctx);
        ref = Bitmap::create(w, h);
        return ref.get();
    };
    if (!runJpegDecode(&job)) {
        ns::setError(error, corrupt(std::string("JPEG: ") + job.message));
        return {};
    }
    out->markDirty();
    out->setOpaque(true);
    out->setGrayscale(job.gray);
    return {out, job.exif};
}

struct JpegEncodeJob {
    const std::uint8_t* pixels; // native ARGB32 rows, stride bytes apart
    int width, height, stride, quality;
    unsigned char* out;
    unsigned long outSize;
    char message[JMSG_LENGTH_MAX];
};

bool runJpegEncode(JpegEncodeJob* job) {
    jpeg_compress_struct cinfo;
    JpegError jerr;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpegErrorExit;
    jerr.mgr.output_message = jpegSilent;
    jerr.message[0] = 0;
    if (setjmp(jerr.jump)) {
        std::memcpy(job->message, jerr.message, sizeof jerr.message);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &job->out, &job->outSize);
    cinfo.image_width = static_cast<JDIMENSION>(job->width);
    cinfo.image_height = static_cast<JDIMENSION>(job->height);
    cinfo.input_components = 4;
    cinfo.in_color_space = kJpegARGB32;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job->quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row[1] = {const_cast<JSAMPROW>(job->pixels + static_cast<std::size_t>(cinfo.next_scanline) * job->stride)};
        jpeg_write_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// --- GIF ---

struct GifSource {
    const std::uint8_t* data;
    std::size_t size, pos;
};

int gifRead(GifFileType* gif, GifByteType* buf, int len) {
    auto* s = static_cast<GifSource*>(gif->UserData);
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), s->size - s->pos);
    std::memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return static_cast<int>(n);
}

ImageCodec::Decoded decodeGIF(const std::uint8_t* data, std::size_t size, ns::Error* error) {
    GifSource src{data, size, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&src, gifRead, &err);
    if (!gif) {
        ns::setError(error, corrupt(std::string("GIF: ") + (GifErrorString(err) ? GifErrorString(err) : "unreadable")));
        return {};
    }
    struct Closer {
        GifFileType* g;
        ~Closer() {
            int e;
            DGifCloseFile(g, &e);
        }
    } closer{gif};
    auto fail = [&](const std::string& why) {
        ns::setError(error, corrupt("GIF: " + why));
        return ImageCodec::Decoded{};
    };
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return fail("bad record");
        if (type == TERMINATE_RECORD_TYPE) return fail("no image");
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return fail("bad extension");
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return fail("bad extension");
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return fail("bad image descriptor");
        const auto& d = gif->Image;
        ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map) return fail("no colour table");
        long fw = d.Width, fh = d.Height, left = d.Left, top = d.Top;
        long cw = std::max<long>(gif->SWidth, left + fw), ch = std::max<long>(gif->SHeight, top + fh);
        if (!Bitmap::sizeAllowed(fw, fh) || !Bitmap::sizeAllowed(cw, ch)) return fail("bad image size");
        auto bm = Bitmap::create(static_cast<int>(cw), static_cast<int>(ch));
        if (!bm) return fail("out of memory");
        std::vector<GifPixelType> line(static_cast<std::size_t>(fw));
        std::vector<long> order;
        if (d.Interlace) {
            static const int offsets[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (long y = offsets[pass]; y < fh; y += steps[pass]) order.push_back(y);
        } else {
            for (long y = 0; y < fh; ++y) order.push_back(y);
        }
        auto* base = bm->data();
        for (long y : order) {
            if (DGifGetLine(gif, line.data(), static_cast<int>(fw)) == GIF_ERROR) return fail("truncated image data");
            auto* row = reinterpret_cast<std::uint32_t*>(base + static_cast<std::size_t>(top + y) * bm->stride()) + left;
            for (long x = 0; x < fw; ++x) {
                int idx = line[x];
                if (idx == transparent || idx >= map->ColorCount) continue;
                const auto& c = map->Colors[idx];
                row[x] = 0xff000000u | (static_cast<std::uint32_t>(c.Red) << 16) |
                         (static_cast<std::uint32_t>(c.Green) << 8) | c.Blue;
            }
        }
        bm->markDirty();
        bool opaque = true;
        for (int y = 0; y < bm->height() && opaque; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(base + static_cast<std::size_t>(y) * bm->stride());
            for (int x = 0; x < bm->width(); ++x)
                if ((row[x] >> 24) != 0xff) {
                    opaque = false;
                    break;
                }
        }
        bm->setOpaque(opaque);
        return {bm, 1};
    }
}

std::uint32_t readU(const std::uint8_t* p, int n, bool le) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(p[le ? i : n - 1 - i]) << (8 * i);
    return v;
}

} // namespace

ImageCodec::Format ImageCodec::sniff(const std::uint8_t* d, std::size_t n) {
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::PNG;
    if (n >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff) return Format::JPEG;
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return Format::GIF;
    // An icon directory: reserved 0, type 1, at least one entry.
    if (n >= 6 && d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == 0 && (d[4] | d[5]) != 0) return Format::ICO;
    if (n >= 26 && d[0] == 'B' && d[1] == 'M') return Format::BMP;
    return Format::Unknown;
}

ImageCodec::Decoded ImageCodec::decode(const std::uint8_t* data, std::size_t size, ns::Error* error) {
    if (!data || size == 0) {
        ns::setError(error, corrupt("no data"));
        return {};
    }
    switch (sniff(data, size)) {
    case Format::PNG: return decodePNG(data, size, error);
    case Format::JPEG: return decodeJPEG(data, size, error);
    case Format::GIF: return decodeGIF(data, size, error);
    case Format::ICO:
    case Format::BMP: {
        auto bm = decodeIconOrBMP(data, size, sniff(data, size) == Format::ICO, error);
        if (!bm) return {};
        return {bm, 1};
    }
    case Format::Unknown: break;
    }
    ns::setError(error, corrupt("not a PNG, JPEG, GIF, icon or BMP image"));
    return {};
}

ImageCodec::PixelSize ImageCodec::pixelSize(const std::uint8_t* d, std::size_t n) {
    auto checked = [](std::uint32_t w, std::uint32_t h) {
        return Bitmap::sizeAllowed(w, h) ? PixelSize{static_cast<int>(w), static_cast<int>(h)} : PixelSize{};
    };
    if (!d) return {};
    switch (sniff(d, n)) {
    case Format::PNG:
        if (n < 24 || std::memcmp(d + 12, "IHDR", 4) != 0) return {};
        return checked(readU(d + 16, 4, false), readU(d + 20, 4, false));
    case Format::GIF:
        if (n < 10) return {};
        return checked(readU(d + 6, 2, true), readU(d + 8, 2, true));
    case Format::JPEG: {
        std::size_t i = 2;
        while (i + 1 < n) {
            if (d[i] != 0xff) return {};
            std::uint8_t m = d[i + 1];
            if (m == 0xff) { // fill byte
                ++i;
                continue;
            }
            i += 2;
            if (m == 0x01 || (m >= 0xd0 && m <= 0xd7)) continue; // no length
            if (m == 0xd9 || m == 0xda || i + 2 > n) return {};  // end or scan before any frame header
            std::size_t len = readU(d + i, 2, false);
            if (len < 2) return {};
            bool frame = m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
            if (frame) {
                if (len < 7 || i + 7 > n) return {};
                return checked(readU(d + i + 5, 2, false), readU(d + i + 3, 2, false));
            }
            i += len;
        }
        return {};
    }
    case Format::BMP: {
        // A bottom-up image has a negative height.
        auto height = static_cast<std::int32_t>(readU(d + 22, 4, true));
        return checked(readU(d + 18, 4, true), std::uint32_t(height < 0 ? -std::int64_t(height) : height));
    }
    case Format::ICO: // the entries' own sizes, not the directory's, count
    case Format::Unknown: break;
    }
    return {};
}

ImageCodec::PixelSize ImageCodec::pixelSizeOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // The frame header of a JPEG may sit behind large metadata blocks: read more until it turns up.
    ns::Bytes head;
    for (std::size_t want = 64 << 10; want <= (64u << 20); want *= 4) {
        std::size_t had = head.size();
        head.resize(want);
        in.read(reinterpret_cast<char*>(head.data() + had), static_cast<std::streamsize>(want - had));
        head.resize(had + static_cast<std::size_t>(in.gcount()));
        PixelSize s = pixelSize(head.data(), head.size());
        if (s.width > 0 || !in) return s;
    }
    return {};
}

int ImageCodec::exifOrientation(const std::uint8_t* p, std::size_t n) {
    if (n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return 1;
    const std::uint8_t* t = p + 6;
    std::size_t tn = n - 6;
    bool le;
    if (t[0] == 'I' && t[1] == 'I') le = true;
    else if (t[0] == 'M' && t[1] == 'M') le = false;
    else return 1;
    if (readU(t + 2, 2, le) != 42) return 1;
    std::uint32_t ifd = readU(t + 4, 4, le);
    if (ifd > tn || tn - ifd < 2) return 1;
    std::uint32_t count = readU(t + ifd, 2, le);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t e = ifd + 2 + 12 * static_cast<std::size_t>(i);
        if (e + 12 > tn) return 1;
        if (readU(t + e, 2, le) == 0x0112) {
            std::uint32_t v = readU(t + e + 8, 2, le);
            return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
        }
    }
    return 1;
}

namespace {

struct PngWriteJob {
    const std::uint8_t* rows = nullptr; // BGR or BGRA (native ARGB32 order without or with alpha)
    int width = 0, height = 0, channels = 3;
    ns::Bytes out;
    std::string message;
};

void pngWriteData(png_structp png, png_bytep data, png_size_t length) {
    auto* job = static_cast<PngWriteJob*>(png_get_io_ptr(png));
    job->out.insert(job->out.end(), data, data + length);
}

void pngFlush(png_structp) {}

void pngWriteError(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngWriteJob*>(png_get_error_ptr(png));
    job->message = message ? message : "write error";
    png_longjmp(png, 1);
}

void pngWriteWarning(png_structp, png_const_charp) {}

// No C++ object with a destructor lives in this frame: libpng leaves it by longjmp.
bool runPngWrite(PngWriteJob* job) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, pngWriteError, pngWriteWarning);
    if (!png) {
        job->message = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        job->message = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, job, pngWriteData, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(job->width), static_cast<png_uint_32>(job->height), 8,
                 job->channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // One cheap filter for every row (each byte less its left neighbour) and
    // deflate's fastest level, rather than trying five filters per row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    png_set_bgr(png);
#else
    if (job->channels == 4) png_set_swap_alpha(png);
#endif
    std::size_t stride = static_cast<std::size_t>(job->width) * job->channels;
    for (int y = 0; y < job->height; ++y)
        png_write_row(png, const_cast<png_bytep>(job->rows + stride * static_cast<std::size_t>(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

ns::Bytes ImageCodec::encodePNG(const Bitmap& bm, ns::Error* error) {
    bool opaque;
    auto pixels = unpremultiplied(bm, opaque);
    std::vector<std::uint8_t> packed;
    const std::uint8_t* src = pixels.data();
    int w = bm.width(), h = bm.height();
    if (opaque) {
        // Drop the alpha byte: BGR(A) on little-endian hosts keeps the first three bytes.
        packed.resize(static_cast<std::size_t>(w) * h * 3);
        for (std::size_t i = 0, n = static_cast<std::size_t>(w) * h; i < n; ++i) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            std::memcpy(&packed[3 * i], &pixels[4 * i], 3);
#else
            std::memcpy(&packed[3 * i], &pixels[4 * i + 1], 3);
#endif
        }
        src = packed.data();
    }
    // Written for speed, in one pass: the pixels and chunks are those of a
    // default write; the file is somewhat larger.
    PngWriteJob job;
    job.rows = src;
    job.width = w;
    job.height = h;
    job.channels = opaque ? 3 : 4;
    job.out.reserve(static_cast<std::size_t>(w) * h * job.channels / 2 + 1024);
    if (!runPngWrite(&job)) {
        ns::setError(error, ns::Error(ns::CocoaErrorDomain, ns::FileWriteUnknownError, std::string("PNG: ") + job.message));
        return {};
    }
    job.out.shrink_to_fit();
    return std::move(job.out);
}

ns::Bytes ImageCodec::encodeJPEG(const Bitmap& bm, double quality, ns::Error* error) {
    JpegEncodeJob job{};
    job.pixels = bm.data();
    job.width = bm.width();
    job.height = bm.height();
    job.stride = bm.stride();
    job.quality = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    job.quality = std::max(job.quality, 1);
    bool ok = runJpegEncode(&job);
    ns::Bytes out;
    if (ok) out.assign(job.out, job.out + job.outSize);
    else ns::setError(error, ns::Error(ns::CocoaErrorDomain, ns::FileWriteUnknownError, std::string("JPEG: ") + job.message));
    std::free(job.out);
    return out;
}

} // namespace ui
