#include "TagFixtures.h"

#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <filesystem>

#include "foundation/JSON.h"
#include "support/MediaFixtures.h"

namespace tagfixtures {

namespace fs = std::filesystem;

std::string plainMP3(const std::string& dir, const std::string& name) {
    std::string base = (fs::path(dir) / ".plain-base.mp3").string();
    if (!fs::exists(base)) {
        std::string made = support::media::makeMP3(dir, ".plain-base.mp3", 1);
        if (made.empty()) return "";
        TagLib::MPEG::File file(base.c_str(), false);
        file.strip(TagLib::MPEG::File::AllTags);
        if (!file.save(TagLib::MPEG::File::NoTags, TagLib::File::StripOthers)) ADD_FAILURE() << "cannot strip " << base;
    }
    std::string out = (fs::path(dir) / name).string();
    fs::copy_file(base, out, fs::copy_options::overwrite_existing);
    return out;
}

std::string mp3WithFrames(const std::string& dir, const std::string& name, std::vector<TagLib::ID3v2::Frame*> frames,
                          int version) {
    std::string path = plainMP3(dir, name);
    TagLib::MPEG::File file(path.c_str(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    for (auto* f : frames) tag->addFrame(f);
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                   version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3))
        ADD_FAILURE() << "cannot tag " << path;
    return path;
}

TagLib::ID3v2::Frame* latin1Frame(const char* id, const std::string& bytes) {
    auto* f = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(id, 4), TagLib::String::Latin1);
    f->setText(TagLib::String(bytes, TagLib::String::Latin1));
    return f;
}

TagLib::ID3v2::Frame* unicodeFrame(const char* id, const std::string& utf8, bool utf16) {
    auto* f = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(id, 4),
                                                         utf16 ? TagLib::String::UTF16 : TagLib::String::UTF8);
    f->setText(TagLib::String(utf8, TagLib::String::UTF8));
    return f;
}

TagLib::ID3v2::Frame* picture(int type, const std::string& mime, const ns::Bytes& data) {
    auto* f = new TagLib::ID3v2::AttachedPictureFrame;
    f->setTextEncoding(TagLib::String::Latin1);
    f->setType(TagLib::ID3v2::AttachedPictureFrame::Type(type));
    f->setMimeType(mime);
    f->setPicture(TagLib::ByteVector(reinterpret_cast<const char*>(data.data()), unsigned(data.size())));
    return f;
}

std::string cp1251(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open("windows-1251", &status);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    std::string out(std::size_t(u.length()) * 2 + 4, '\0');
    int32_t n = ucnv_fromUChars(c, out.data(), int32_t(out.size()), u.getBuffer(), u.length(), &status);
    ucnv_close(c);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(std::size_t(n));
    return out;
}

namespace {
const char* kDumpScript = R"PY(
import sys, json
from mutagen.id3 import ID3
p = sys.argv[1]
out = {"frames": [], "version": None, "v1": None}
try:
    t = ID3(p, translate=False)
    out["version"] = list(t.version)
    for f in t.values():
        d = {"id": f.FrameID}
        if hasattr(f, "encoding"): d["encoding"] = int(f.encoding)
        if hasattr(f, "text"):
            d["text"] = [str(x) for x in f.text] if isinstance(f.text, list) else str(f.text)
        for k in ("mime", "desc", "lang", "email", "rating", "count"):
            if hasattr(f, k): d[k] = getattr(f, k) if not isinstance(getattr(f, k), bytes) else getattr(f, k).hex()
        if f.FrameID == "APIC":
            d["type"] = int(f.type)
            d["size"] = len(f.data)
            d["head"] = f.data[:4].hex()
        out["frames"].append(d)
except Exception as e:
    out["error"] = str(e)
with open(p, "rb") as fh:
    fh.seek(0, 2)
    if fh.tell() >= 128:
        fh.seek(-128, 2)
        b = fh.read(128)
        if b[:3] == b"TAG":
            out["v1"] = {"title": b[3:33].rstrip(b"\0").hex(), "artist": b[33:63].rstrip(b"\0").hex(),
                         "album": b[63:93].rstrip(b"\0").hex(), "year": b[93:97].decode("latin-1"),
                         "track": b[126] if b[125] == 0 else 0}
print(json.dumps(out))
)PY";
} // namespace

ns::Value mutagenDump(const std::string& path) {
    std::string output;
    // The Debian interpreter, which has the packaged mutagen (a python3 earlier in PATH may not).
    std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    int rc = support::media::runProgram({python, "-c", kDumpScript, path}, &output);
    EXPECT_EQ(rc, 0) << output;
    ns::Error error;
    ns::Value v = ns::JSON::parse(output, &error);
    EXPECT_TRUE(v.isDict()) << output;
    return v;
}

} // namespace tagfixtures
