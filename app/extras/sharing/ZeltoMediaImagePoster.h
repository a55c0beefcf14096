#pragma once
// Puts a JPEG on the public image host with its web upload form, reads the
// hosted image's page address out of the answer, fetches that page and reads the
// image's own address out of it. The delegate gets that URL, or null after any
// failure, exactly once per upload unless the poster is cancelled. The host's
// address is a setting (ZQImageHostURL). Main thread; one upload per poster.
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "foundation/URLConnection.h"
#include "foundation/URLRequest.h"

inline constexpr const char* ZQImageHostURLKey = "ZQImageHostURL";

class ZeltoMediaImagePosterDelegate {
public:
    virtual ~ZeltoMediaImagePosterDelegate() = default;
    // The hosted image's absolute URL, or nullopt.
    virtual void imageLinkDidReceive(const std::optional<std::string>& link) = 0;
};

class ZeltoMediaImagePoster : public ns::Object, public ns::URLConnectionDelegate {
public:
    static constexpr double kTimeout = 10;
    static constexpr const char* kBoundary = "BPboundaryolololololololo";
    static constexpr const char* kUserAgent =
        "Mozilla/5.0 (iPhone; CPU iPhone OS 6_0 like Mac OS X) AppleWebKit/536.26 (KHTML, like Gecko) Mobile/10A5376e";
    // The answer is read up to this size.
    static constexpr std::size_t kMaxAnswerSize = 1024 * 1024;

    // The host's origin ("http://host"), from the setting.
    static std::string hostOrigin();
    // "<hash>.jpg" when the data's 32-bit hash, taken as unsigned, exceeds 9999
    // (printed signed), else "image.jpg".
    static std::string hashFromData(const ns::Bytes& data);
    static std::string fileNameForHash(std::uint32_t hash);
    static std::uint32_t hashOfData(const ns::Bytes& data);
    static ns::Ref<ns::MutableURLRequest> requestWithImageData(const ns::Bytes& jpeg);
    static std::optional<std::string> getImagePageLink(const std::string& answer);
    static std::optional<std::string> getImageLink(const std::string& page);

    ~ZeltoMediaImagePoster() override;

    // False when no upload could start: the given delegate is not kept and the one
    // kept before (if any) is told null.
    bool postImage(const ns::Bytes& jpeg, const ns::Weak<ZeltoMediaImagePosterDelegate>& delegate);
    void cancel();

    const ns::Weak<ZeltoMediaImagePosterDelegate>& delegate() const { return delegate_; }
    void setDelegate(const ns::Weak<ZeltoMediaImagePosterDelegate>& d) { delegate_ = d; }
    const ns::Ref<ns::URLConnection>& connection() const { return connection_; }
    const std::optional<ns::Bytes>& receivedData() const { return receivedData_; }

    void didReceiveResponse(const ns::Ref<ns::URLConnection>& c, const ns::Ref<ns::URLResponse>& r) override;
    void didReceiveData(const ns::Ref<ns::URLConnection>& c, const ns::Bytes& data) override;
    void connectionDidFinishLoading(const ns::Ref<ns::URLConnection>& c) override;
    void didFailWithError(const ns::Ref<ns::URLConnection>& c, const ns::Error& error) override;
    ns::Ref<ns::CachedURLResponse> willCacheResponse(const ns::Ref<ns::URLConnection>&,
                                                     const ns::Ref<ns::CachedURLResponse>&) override {
        return nullptr;
    }

private:
    void safeDelegateMessage(const std::optional<std::string>& link);
    std::optional<std::string> linkFromAnswer(const std::string& answer);
    void release();

    std::optional<ns::Bytes> receivedData_;
    ns::Ref<ns::URLConnection> connection_;
    ns::Weak<ZeltoMediaImagePosterDelegate> delegate_;
};
