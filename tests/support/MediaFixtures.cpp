#include "support/MediaFixtures.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "support/TestHTTPServer.h"

namespace support::media {

namespace fs = std::filesystem;

int runProgram(const std::vector<std::string>& args, std::string* output) {
    if (args.empty()) return -1;
    // Built before fork: the child of a threaded process must not allocate.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFd[2];
    if (::pipe2(pipeFd, O_CLOEXEC) != 0) return -1;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        return -1;
    }
    if (pid == 0) {
        // A parent serving HTTP blocks SIGPIPE; the program gets the usual signals.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(pipeFd[1], 1);
        ::dup2(pipeFd[1], 2);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFd[0], buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buf, std::size_t(n));
    }
    ::close(pipeFd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = std::move(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveFFmpeg() {
    static const bool found = runProgram({"ffmpeg", "-hide_banner", "-version"}) == 0;
    return found;
}

namespace {

std::vector<std::string> ffmpegBase() { return {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"}; }

bool runFFmpeg(const std::vector<std::string>& args, const std::string& what) {
    std::string out;
    int rc = runProgram(args, &out);
    if (rc != 0) {
        std::string command;
        for (const auto& a : args) command += a + " ";
        ADD_FAILURE() << "making " << what << " failed (ffmpeg exit " << rc << "): " << command << "\n" << out;
        return false;
    }
    return true;
}

void addTags(std::vector<std::string>& args, const Tags& tags) {
    auto add = [&](const char* key, const std::string& value) {
        if (value.empty()) return;
        args.push_back("-metadata");
        args.push_back(std::string(key) + "=" + value);
    };
    add("title", tags.title);
    add("artist", tags.artist);
    add("album", tags.album);
    add("album_artist", tags.albumArtist);
    add("genre", tags.genre);
    add("date", tags.year);
    add("track", tags.track);
    add("comment", tags.comment);
    add("composer", tags.composer);
    for (const auto& [k, v] : tags.extra) add(k.c_str(), v);
}

std::vector<std::string> sineInput(double seconds) {
    return {"-f", "lavfi", "-t", std::to_string(seconds), "-i", "sine=frequency=440:sample_rate=44100"};
}

std::string prepare(const std::string& dir, const std::string& name) {
    fs::create_directories(dir);
    return (fs::path(dir) / name).string();
}

// The cover picture, made once per folder.
std::string coverFor(const std::string& dir) {
    std::string path = (fs::path(dir) / ".cover-art.png").string();
    if (!fs::exists(path)) makeImage(dir, ".cover-art.png", 64, 64);
    return path;
}

std::string makeAudio(const std::string& dir, const std::string& name, double seconds, const Tags& tags,
                      const std::vector<std::string>& codec, bool id3) {
    std::string out = prepare(dir, name);
    auto args = ffmpegBase();
    auto sine = sineInput(seconds);
    args.insert(args.end(), sine.begin(), sine.end());
    if (tags.coverArt) {
        args.insert(args.end(), {"-i", coverFor(dir), "-map", "0:a", "-map", "1:v", "-c:v", "png", "-disposition:v:0",
                                 "attached_pic"});
        if (id3) args.insert(args.end(), {"-metadata:s:v", "title=Album cover", "-metadata:s:v", "comment=Cover (front)"});
    }
    args.insert(args.end(), codec.begin(), codec.end());
    if (id3) args.insert(args.end(), {"-id3v2_version", "3"});
    addTags(args, tags);
    args.push_back(out);
    return runFFmpeg(args, out) ? out : "";
}

} // namespace

std::string makeMP4(const std::string& dir, const std::string& name, const VideoOptions& o) {
    std::string out = prepare(dir, name);
    auto args = ffmpegBase();
    std::string source = o.source.empty() ? "testsrc" : o.source;
    source += source.find('=') == std::string::npos ? "=" : ":";
    args.insert(args.end(), {"-f", "lavfi", "-t", std::to_string(o.seconds), "-i",
                             source + "size=" + std::to_string(o.width) + "x" + std::to_string(o.height) +
                                 ":rate=" + std::to_string(o.fps)});
    int next = 1;
    std::vector<std::string> maps = {"-map", "0:v"};
    if (o.audio) {
        auto sine = sineInput(o.seconds);
        args.insert(args.end(), sine.begin(), sine.end());
        maps.insert(maps.end(), {"-map", std::to_string(next++) + ":a"});
    }
    if (o.tags.coverArt) {
        args.insert(args.end(), {"-i", coverFor(dir)});
        maps.insert(maps.end(), {"-map", std::to_string(next++) + ":v"});
    }
    args.insert(args.end(), maps.begin(), maps.end());
    args.insert(args.end(), {"-c:v:0", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (o.tags.coverArt) args.insert(args.end(), {"-c:v:1", "png", "-disposition:v:1", "attached_pic"});
    if (o.audio) args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k"});
    if (o.faststart) args.insert(args.end(), {"-movflags", "+faststart"});
    addTags(args, o.tags);
    if (o.rotation == 0) {
        args.push_back(out);
        return runFFmpeg(args, out) ? out : "";
    }
    // The muxer writes the rotation matrix only when the stream is copied.
    std::string plain = out + ".plain.mp4";
    args.push_back(plain);
    if (!runFFmpeg(args, plain)) return "";
    auto remux = ffmpegBase();
    remux.insert(remux.end(), {"-i", plain, "-map", "0", "-c", "copy", "-metadata:s:v:0",
                               "rotate=" + std::to_string(o.rotation), out});
    bool ok = runFFmpeg(remux, out);
    fs::remove(plain);
    return ok ? out : "";
}

std::string makeMP4(const std::string& dir, const std::string& name, double seconds, const Tags& tags) {
    VideoOptions o;
    o.seconds = seconds;
    o.tags = tags;
    return makeMP4(dir, name, o);
}

std::string makeVideo(const std::string& dir, const std::string& name, const VideoOptions& o) {
    std::string ext = fs::path(name).extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".mp4" || ext == ".m4v" || ext == ".mov") return makeMP4(dir, name, o);
    std::string out = prepare(dir, name);
    auto args = ffmpegBase();
    args.insert(args.end(), {"-f", "lavfi", "-t", std::to_string(o.seconds), "-i",
                             "testsrc=size=" + std::to_string(o.width) + "x" + std::to_string(o.height) +
                                 ":rate=" + std::to_string(o.fps)});
    if (o.audio) {
        auto sine = sineInput(o.seconds);
        args.insert(args.end(), sine.begin(), sine.end());
    }
    if (ext == ".avi") args.insert(args.end(), {"-c:v", "mpeg4", "-q:v", "5"});
    else if (ext == ".webm") args.insert(args.end(), {"-c:v", "libvpx", "-b:v", "200k", "-deadline", "realtime"});
    else args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (o.audio) {
        if (ext == ".avi") args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "64k"});
        else args.insert(args.end(), {"-c:a", "libvorbis", "-q:a", "2"});
    }
    addTags(args, o.tags);
    args.push_back(out);
    return runFFmpeg(args, out) ? out : "";
}

std::string makeMP3(const std::string& dir, const std::string& name, double seconds, const Tags& tags) {
    return makeAudio(dir, name, seconds, tags, {"-c:a", "libmp3lame", "-b:a", "64k"}, true);
}

std::string makeM4A(const std::string& dir, const std::string& name, double seconds, const Tags& tags) {
    return makeAudio(dir, name, seconds, tags, {"-c:a", "aac", "-b:a", "64k", "-f", "ipod"}, false);
}

std::string makeImage(const std::string& dir, const std::string& name, int width, int height) {
    std::string out = prepare(dir, name);
    auto args = ffmpegBase();
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=1",
                             "-frames:v", "1"});
    std::string ext = fs::path(name).extension().string();
    if (ext == ".jpg" || ext == ".jpeg") args.insert(args.end(), {"-pix_fmt", "yuvj420p"});
    args.push_back(out);
    return runFFmpeg(args, out) ? out : "";
}

std::string makeIcon(const std::string& dir, const std::string& name, const std::vector<IconEntry>& entries) {
    std::string out = prepare(dir, name);
    auto args = ffmpegBase();
    for (const auto& e : entries)
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "color=c=" + e.color + ":size=" + std::to_string(e.width) + "x" + std::to_string(e.height) +
                                     ":rate=1:duration=1,format=rgba"});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string n = std::to_string(i);
        bool png = entries[i].png;
        args.insert(args.end(), {"-map", n + ":v", "-c:v:" + n, png ? "png" : "bmp", "-pix_fmt:v:" + n,
                                 png ? "rgba" : entries[i].bits == 24 ? "bgr24" : "bgra"});
    }
    std::string ext = fs::path(name).extension().string();
    args.insert(args.end(), {"-f", ext == ".bmp" ? "image2" : "ico", out});
    return runFFmpeg(args, out) ? out : "";
}

std::string HLSSet::relative(const std::string& path) const { return fs::relative(path, dir).string(); }

HLSSet makeHLS(const std::string& dir, const std::string& name, const HLSOptions& o) {
    HLSSet set;
    fs::path root = fs::path(dir) / name;
    fs::create_directories(root);
    std::string keyInfo;
    if (o.encrypt) {
        std::mt19937 rng(0x5eed);
        for (int i = 0; i < 16; ++i) set.key += char(rng() & 0xff);
        set.keyFile = (root / "key.bin").string();
        std::ofstream(set.keyFile, std::ios::binary) << set.key;
        keyInfo = (root / "keyinfo.txt").string();
        std::ofstream(keyInfo) << o.keyURI << "\n" << set.keyFile << "\n";
    }
    std::ostringstream master;
    master << "#EXTM3U\n#EXT-X-VERSION:3\n";
    int fps = 15;
    int gop = std::max(1, int(o.segmentSeconds * fps));
    for (std::size_t i = 0; i < o.variants.size(); ++i) {
        const auto& v = o.variants[i];
        fs::path vdir = root / ("v" + std::to_string(i));
        fs::create_directories(vdir);
        std::string playlist = (vdir / "index.m3u8").string();
        auto args = ffmpegBase();
        args.insert(args.end(), {"-f", "lavfi", "-t", std::to_string(o.seconds), "-i",
                                 "testsrc=size=" + std::to_string(v.width) + "x" + std::to_string(v.height) +
                                     ":rate=" + std::to_string(fps)});
        auto sine = sineInput(o.seconds);
        args.insert(args.end(), sine.begin(), sine.end());
        args.insert(args.end(),
                    {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", std::to_string(gop),
                     "-keyint_min", std::to_string(gop), "-sc_threshold", "0", "-b:v",
                     std::to_string(std::max(50000, v.bandwidth - 64000)), "-c:a", "aac", "-b:a", "64k", "-f", "hls",
                     "-hls_time", std::to_string(o.segmentSeconds), "-hls_playlist_type", "vod",
                     "-hls_segment_filename",
                     (vdir / (o.singleFile ? "all.ts" : o.fmp4 ? "seg%d.m4s" : "seg%d.ts")).string()});
        if (o.singleFile) args.insert(args.end(), {"-hls_flags", "single_file"});
        if (o.fmp4) args.insert(args.end(), {"-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4"});
        if (o.encrypt) args.insert(args.end(), {"-hls_key_info_file", keyInfo});
        args.push_back(playlist);
        if (!runFFmpeg(args, playlist)) return {};
        set.variantPlaylists.push_back(playlist);

        std::vector<std::string> segs;
        std::ifstream in(playlist);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') segs.push_back((vdir / line).string());
        set.segments.push_back(segs);
        master << "#EXT-X-STREAM-INF:BANDWIDTH=" << v.bandwidth << ",RESOLUTION=" << v.width << "x" << v.height
               << "\n"
               << "v" << i << "/index.m3u8\n";
    }
    if (!keyInfo.empty()) fs::remove(keyInfo);
    set.dir = root.string();
    set.masterPlaylist = (root / "master.m3u8").string();
    std::ofstream(set.masterPlaylist) << master.str();
    return set;
}

std::string serveFolder(TestHTTPServer& server, const std::string& dir, const std::string& urlPrefix) {
    std::string prefix = urlPrefix;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    server.serveDirectory(prefix, dir);
    return server.url(prefix);
}

std::string serveHLS(TestHTTPServer& server, const HLSSet& set, const std::string& urlPrefix) {
    return serveFolder(server, set.dir, urlPrefix) + set.relative(set.masterPlaylist);
}

} // namespace support::media
