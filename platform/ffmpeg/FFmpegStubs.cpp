// FFmpeg's functions under their own names, opening the libraries on the first
// call: the programs carry no link to them, so their start does not wait for
// the libraries and everything those load in turn. Each stub looks its real
// function up once and calls it from then on.
#include <dlfcn.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>

// Ours stay inside each program: the libraries, once opened, reach each other
// directly and never through these. (The C library's headers come first, so
// that only FFmpeg's own declarations are made hidden.)
#pragma GCC visibility push(hidden)
#include "ffmpeg/FFmpegHeadersPrivate.h"
#pragma GCC visibility pop

#include "ffmpeg/FFmpegLibraries.h"
#include "foundation/Log.h"

// The declarations' attributes (unused results, allocation sizes) do not belong
// to the function types that the stubs are made from; their loss is meant.
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace ffmpeg {

namespace {

enum class Library { avutil, swresample, swscale, avcodec, avformat };
constexpr int kLibraries = 5;

#define FFMPEG_SONAME(name, major) "lib" #name ".so." AV_STRINGIFY(major)
// In the order they are opened: each after those it needs.
const char* const kSonames[kLibraries] = {
    FFMPEG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),   FFMPEG_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
    FFMPEG_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR), FFMPEG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
    FFMPEG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)};

struct Opened {
    void* handles[kLibraries] = {};
    std::string error; // empty when all of them opened
};

// Opened once, whichever thread calls first; the handles stay for the process's life.
const Opened& opened() {
    static const Opened libraries = [] {
        Opened o;
        for (int i = 0; i < kLibraries && o.error.empty(); ++i) {
            o.handles[i] = ::dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL);
            if (!o.handles[i]) {
                const char* why = ::dlerror();
                o.error = why ? why : std::string(kSonames[i]) + " cannot be opened";
            }
        }
        if (!o.error.empty())
            ns::log("FFmpeg's libraries cannot be opened ({}): media files cannot be read", o.error);
        return o;
    }();
    return libraries;
}

void* symbol(Library library, const char* name) {
    const Opened& o = opened();
    if (!o.error.empty()) return nullptr;
    void* p = ::dlsym(o.handles[int(library)], name);
    if (!p) ns::log("FFmpeg's {} has no function {}", kSonames[int(library)], name);
    return p;
}

template <class> struct Signature;
template <class R, class... A> struct Signature<R(A...)> {
    using Result = R;
    template <std::size_t I> using Param = std::tuple_element_t<I, std::tuple<A...>>;
};
template <class F> using Result = typename Signature<F>::Result;
template <class F, std::size_t I> using Param = typename Signature<F>::template Param<I>;

// What a stub answers without its library: what FFmpeg answers when it cannot
// do a thing (a null object, a negative error code), so callers take their
// error paths; texts are empty rather than null.
template <class R> R failure() {
    if constexpr (std::is_void_v<R>) return;
    else if constexpr (std::is_same_v<R, const char*>) return "";
    else if constexpr (std::is_pointer_v<R>) return nullptr;
    else if constexpr (std::is_integral_v<R> && std::is_signed_v<R>) return R(AVERROR(ENOSYS));
    else return R{};
}

} // namespace

bool load(std::string* why) {
    const Opened& o = opened();
    if (why) *why = o.error;
    return o.error.empty();
}

} // namespace ffmpeg

#define FFMPEG_PARAMS_0(N)
#define FFMPEG_PARAMS_1(N) ffmpeg::Param<decltype(N), 0> a0
#define FFMPEG_PARAMS_2(N) FFMPEG_PARAMS_1(N), ffmpeg::Param<decltype(N), 1> a1
#define FFMPEG_PARAMS_3(N) FFMPEG_PARAMS_2(N), ffmpeg::Param<decltype(N), 2> a2
#define FFMPEG_PARAMS_4(N) FFMPEG_PARAMS_3(N), ffmpeg::Param<decltype(N), 3> a3
#define FFMPEG_PARAMS_5(N) FFMPEG_PARAMS_4(N), ffmpeg::Param<decltype(N), 4> a4
#define FFMPEG_PARAMS_6(N) FFMPEG_PARAMS_5(N), ffmpeg::Param<decltype(N), 5> a5
#define FFMPEG_PARAMS_7(N) FFMPEG_PARAMS_6(N), ffmpeg::Param<decltype(N), 6> a6
#define FFMPEG_PARAMS_8(N) FFMPEG_PARAMS_7(N), ffmpeg::Param<decltype(N), 7> a7
#define FFMPEG_PARAMS_9(N) FFMPEG_PARAMS_8(N), ffmpeg::Param<decltype(N), 8> a8
#define FFMPEG_PARAMS_10(N) FFMPEG_PARAMS_9(N), ffmpeg::Param<decltype(N), 9> a9
#define FFMPEG_PARAMS_11(N) FFMPEG_PARAMS_10(N), ffmpeg::Param<decltype(N), 10> a10
#define FFMPEG_PARAMS_12(N) FFMPEG_PARAMS_11(N), ffmpeg::Param<decltype(N), 11> a11
#define FFMPEG_ARGS_0
#define FFMPEG_ARGS_1 a0
#define FFMPEG_ARGS_2 FFMPEG_ARGS_1, a1
#define FFMPEG_ARGS_3 FFMPEG_ARGS_2, a2
#define FFMPEG_ARGS_4 FFMPEG_ARGS_3, a3
#define FFMPEG_ARGS_5 FFMPEG_ARGS_4, a4
#define FFMPEG_ARGS_6 FFMPEG_ARGS_5, a5
#define FFMPEG_ARGS_7 FFMPEG_ARGS_6, a6
#define FFMPEG_ARGS_8 FFMPEG_ARGS_7, a7
#define FFMPEG_ARGS_9 FFMPEG_ARGS_8, a8
#define FFMPEG_ARGS_10 FFMPEG_ARGS_9, a9
#define FFMPEG_ARGS_11 FFMPEG_ARGS_10, a10
#define FFMPEG_ARGS_12 FFMPEG_ARGS_11, a11

// The definition takes its parameter types from the header's declaration, so
// it is that function (a mismatch would be a second C function of the name
// and does not build).
#define FFMPEG_STUB(LIB, NAME, N)                                                                              \
    ffmpeg::Result<decltype(NAME)> NAME(FFMPEG_PARAMS_##N(NAME)) {                                            \
        using F = decltype(NAME);                                                                              \
        static F* const real = reinterpret_cast<F*>(ffmpeg::symbol(ffmpeg::Library::LIB, #NAME));                       \
        if (!real) return ffmpeg::failure<ffmpeg::Result<F>>();                                                \
        return real(FFMPEG_ARGS_##N);                                                                          \
    }

#pragma GCC visibility push(hidden)
#include "ffmpeg/FFmpegFunctions.inc"
#pragma GCC visibility pop
