// The player screen's action menu: delete, add to a playlist, edit tags, open in
// another application, web searches, the options menu and the share menu, all on
// the current item.
#include "playerscreen/ZeltoMediaPlayerView.h"

#include <algorithm>
#include <cstdio>

#include "extras/sharing/JQFacebookView.h"
#include "extras/sharing/JQTwitter.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "foundation/URLResponse.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"

#include "core/widgets/ZeltoMediaActionSheet.h"
#include "core/widgets/ZeltoMediaHud.h"
#include "foundation/Dispatch.h"
#include "foundation/PercentEscapes.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/ZeltoMediaPlayerScreen.h"
#include "playerscreen/ZeltoMediaPlayerTexts.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/Device.h"

namespace {
std::string dots(const std::string& s) { return s + "..."; }

// Each term goes into a query value: escaped so that no "&", "+" or "#" in a title
// can end it.
std::string term(const std::string& s) { return ns::strings::percentEncode(s); }

struct Terms {
    std::string title, album, artist;
};

Terms termsOf(const ZeltoMediaItem& item) {
    Terms t;
    t.title = term(item.normalizedTitle());
    if (auto album = item.album()) {
        t.album = term(album->normalizedTitle());
        if (auto artist = album->artist()) t.artist = term(artist->normalizedTitle());
    }
    return t;
}
} // namespace

std::string ZeltoMediaPlayerView::wikipediaSearchURL(const ZeltoMediaItem& item) {
    Terms t = termsOf(item);
    return "http://en.m.wikipedia.org/w/index.php?search=%5B" + t.title + "%5D+%5B" + t.album + "%5D+%5B" + t.artist + "%5D";
}

std::string ZeltoMediaPlayerView::googleSearchURL(const ZeltoMediaItem& item) {
    Terms t = termsOf(item);
    return "http://www.google.com/search?q=" + t.title + "%20" + t.album + "%20" + t.artist;
}

ns::Ref<ZeltoMediaActionSheet> ZeltoMediaPlayerView::makeSheet(int tag) {
    ns::Weak<ZeltoMediaPlayerView> weak = self<ZeltoMediaPlayerView>();
    auto sheet = ZeltoMediaActionSheet::initWithTitle(
        "",
        [weak](ZeltoMediaActionSheet& s, int index) {
            if (auto v = weak.lock()) v->actionSheetClickedButtonAtIndex(s, index);
        },
        std::nullopt, std::nullopt, {});
    sheet->setTag(tag);
    sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    return sheet;
}

void ZeltoMediaPlayerView::showMenu(const ns::Ref<ZeltoMediaActionSheet>& sheet, std::function<void()> again,
                                    const ns::Ref<ui::Button>& anchor) {
    if (ui::Device::currentDevice()->isPad()) {
        const ns::Ref<ui::Button>& from = anchor ? anchor : actionButton_;
        sheet->setTitle("");
        // The sheet closes when the interface turns; the menu opens again, rebuilt.
        sheet->setOrientationDidChangeCallback(std::move(again));
        sheet->showFromRect(from->bounds(), from, true);
    } else if (controller_) {
        sheet->showInView(controller_->view());
    }
}

void ZeltoMediaPlayerView::actionButtonAction() {
    auto item = controller_ ? controller_->currentItem() : nullptr;
    if (!item) return;
    deleteIndex_ = addToPlaylistIndex_ = editTagIndex_ = openInIndex_ = searchIndex_ = optionIndex_ = shareIndex_ = kAbsent;
    actionsMediaItem_ = item;
    auto sheet = makeSheet(kMainMenuTag);
    bool media = item->isVideo() || item->isAudio();
    bool own = item->areTagsEditable() && !item->isIPOD();
    if (own && media) deleteIndex_ = unsigned(sheet->addButtonWithTitle(ZeltoMediaLocalized("Delete")));
    if (media) addToPlaylistIndex_ = unsigned(sheet->addButtonWithTitle(ZeltoMediaLocalized("Add To Playlist")));
    if (own && item->isAudio()) editTagIndex_ = unsigned(sheet->addButtonWithTitle(ZeltoMediaLocalized("Edit Tag")));
    if (!item->isIPOD() && item->isVideo() && !item->isM3U8())
        openInIndex_ = unsigned(sheet->addButtonWithTitle(ZeltoMediaLocalized("Open in...")));
    if (item->isAudio()) searchIndex_ = unsigned(sheet->addButtonWithTitle(dots(ZeltoMediaLocalized("Search"))));
    if (item->isAudio()) optionIndex_ = unsigned(sheet->addButtonWithTitle(dots(ZeltoMediaLocalized("Option"))));
    if (media) shareIndex_ = unsigned(sheet->addButtonWithTitle(dots(ZeltoMediaLocalized("Share"))));
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(ZeltoMediaLocalized("Cancel")));
    sheet->setTitle(item->titleAndAlbumAndArtist());
    sheet->setDestructiveButtonIndex(deleteIndex_ == kAbsent ? -1 : int(deleteIndex_));
    ns::Weak<ZeltoMediaPlayerView> weak = self<ZeltoMediaPlayerView>();
    showMenu(sheet, [weak] {
        if (auto v = weak.lock()) v->actionButtonAction();
    });
}

void ZeltoMediaPlayerView::actionOption(const ns::Ref<ZeltoMediaItem>& item) {
    if (!item) return;
    resetPlaysIndex_ = emailIndex_ = openInIndex_ = kAbsent;
    auto sheet = makeSheet(kOptionsMenuTag);
    resetPlaysIndex_ = unsigned(sheet->addButtonWithTitle(ZeltoMediaLocalized("Reset Plays")));
    if (!item->isIPOD() && !item->isM3U8()) openInIndex_ = unsigned(sheet->addButtonWithTitle(ZeltoMediaLocalized("Open in...")));
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(ZeltoMediaLocalized("Cancel")));
    sheet->setTitle(item->titleAndAlbumAndArtist());
    ns::Weak<ZeltoMediaPlayerView> weak = self<ZeltoMediaPlayerView>();
    showMenu(sheet, [weak, item] {
        if (auto v = weak.lock()) v->actionOption(item);
    });
}

void ZeltoMediaPlayerView::actionSearch(const ns::Ref<ZeltoMediaItem>& item) {
    if (!item) return;
    auto sheet = makeSheet(kSearchMenuTag);
    sheet->addButtonWithTitle(ZeltoMediaLocalized("Wikipedia"));
    sheet->addButtonWithTitle(ZeltoMediaLocalized("Google"));
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(ZeltoMediaLocalized("Cancel")));
    sheet->setTitle(item->titleAndAlbumAndArtist());
    ns::Weak<ZeltoMediaPlayerView> weak = self<ZeltoMediaPlayerView>();
    showMenu(sheet, [weak, item] {
        if (auto v = weak.lock()) v->actionSearch(item);
    });
}

void ZeltoMediaPlayerView::actionSheetClickedButtonAtIndex(ZeltoMediaActionSheet& sheet, int index) {
    auto item = actionsMediaItem_;
    unsigned i = index < 0 ? kAbsent : unsigned(index);
    if (sheet.tag() == kMainMenuTag) {
        if (!item || !controller_) return;
        auto presenter = controller_->self<ZeltoMediaPlayerController>();
        if (i == openInIndex_) {
            fileOpenIn(item->path());
            actionsMediaItem_ = nullptr;
        } else if (i == addToPlaylistIndex_) {
            ZeltoMediaPlayerScreen::presentAddToPlaylist({item}, presenter);
        } else if (i == deleteIndex_) {
            alert_ = ns::make<ui::AlertView>(item->normalizedTitle(),
                                             ZeltoMediaLocalized(item->isVideo() ? "Do you want to delete the video?"
                                                                                 : "Do you want to delete the song?"),
                                             ns::Ref<ui::AlertViewDelegate>(self<ZeltoMediaPlayerView>(), this),
                                             ZeltoMediaLocalized("Cancel"), std::vector<std::string>{ZeltoMediaLocalized("OK")});
            alert_->setTag(kDeleteAlertTag);
            alert_->show();
        } else if (i == editTagIndex_) {
            if (item->areTagsEditable()) {
                tagItems_.clear();
                for (auto& it : controller_->items())
                    if (it && it->areTagsEditable()) tagItems_.push_back(it);
                ns::Ref<ZeltoMediaTagEditorDelegate> asDelegate(self<ZeltoMediaPlayerView>(), this);
                tagEditor_ = ZeltoMediaTagEditorServices::present(presenter, asDelegate, {item});
            }
            actionsMediaItem_ = nullptr;
        } else if (i == shareIndex_) {
            actionSocials(actionButton_);
        } else if (i == searchIndex_) {
            actionSearch(item);
        } else if (i == optionIndex_) {
            actionOption(item);
        }
        return;
    }
    if (sheet.tag() == kOptionsMenuTag) {
        if (!item) return;
        if (i == resetPlaysIndex_) {
            if (item->playsCount() != 0) {
                item->beginUpdate();
                item->setPlaysCount(0);
                item->endUpdate();
            }
            actionsMediaItem_ = nullptr;
        } else if (i == openInIndex_) {
            fileOpenIn(item->path());
            actionsMediaItem_ = nullptr;
        }
        return;
    }
    if (sheet.tag() == kShareMenuTag) {
        shareChosen(index);
        return;
    }
    if (sheet.tag() == kSearchMenuTag) {
        std::string url;
        if (item && index == 0) url = wikipediaSearchURL(*item);
        else if (item && index == 1) url = googleSearchURL(*item);
        actionsMediaItem_ = nullptr;
        if (!url.empty() && !ui::Application::sharedApplication()->openURL(url)) {
            alert_ = ns::make<ui::AlertView>("", ZeltoMediaLocalized("No program is set up to open this address."),
                                             ns::Weak<ui::AlertViewDelegate>(), std::nullopt,
                                             std::vector<std::string>{ZeltoMediaLocalized("OK")});
            alert_->show();
        }
    }
}

void ZeltoMediaPlayerView::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (alert.tag() == kDeleteAlertTag && controller_) {
        auto item = actionsMediaItem_;
        if (index == 1 && item) item->remove(true);
        if (controller_->items().empty()) controller_->hide();
    }
    actionsMediaItem_ = nullptr;
    if (&alert == alert_.get()) alert_ = nullptr;
}

// --- sharing ---

namespace {
std::string singerTitle(const ZeltoMediaItem& item) {
    auto singer = item.singer();
    return singer ? singer->normalizedTitle() : std::string();
}

ns::Ref<ui::Image> artworkImage(const ZeltoMediaItem& item) {
    auto album = item.album();
    if (!album) return nullptr;
    ns::Bytes data = album->artwork();
    return data.empty() ? nullptr : ui::Image::imageWithData(data);
}

const std::string kNote = "\u266B ";
} // namespace

void ZeltoMediaPlayerView::actionSocials(const ns::Ref<ui::Button>& anchor) {
    auto item = controller_ ? controller_->currentItem() : nullptr;
    if (!item) return;
    actionsMediaItem_ = item;
    emailIndex_ = kAbsent;
    auto sheet = makeSheet(kShareMenuTag);
    sheet->setTitle(ZeltoMediaLocalized("Tell your friends what are you listening to (right now)"));
    sheet->addButtonWithTitle(ZeltoMediaLocalized("Share on Facebook"));
    sheet->addButtonWithTitle(ZeltoMediaLocalized("Tweet"));
    if (sys::MailComposeViewController::canSendMail() && !item->isIPOD() && !item->isM3U8())
        emailIndex_ = unsigned(sheet->addButtonWithTitle(ZeltoMediaLocalized("Email")));
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(ZeltoMediaLocalized("Cancel")));
    ns::Weak<ZeltoMediaPlayerView> weak = self<ZeltoMediaPlayerView>();
    showMenu(
        sheet,
        [weak, anchor] {
            if (auto v = weak.lock()) v->actionSocials(anchor);
        },
        anchor);
}

void ZeltoMediaPlayerView::shareChosen(int index) {
    auto item = actionsMediaItem_;
    if (item && index == 0) return shareOnFacebook(item);
    if (item && index == 1) return tweet(item);
    if (item && index >= 0 && unsigned(index) == emailIndex_) return email(item);
    actionsMediaItem_ = nullptr;
}

ns::Bytes ZeltoMediaPlayerView::coverJPEGForUpload(const ZeltoMediaItem& item) {
    auto image = artworkImage(item);
    if (!image) return {};
    ui::Size size = image->size();
    if (size.width > 120 || size.height > 120) {
        // Fitted into 120 x 120 with its proportions.
        ui::Size fit = size.width > size.height ? ui::Size{120, std::max<ui::Float>(1, std::round(size.height * 120 / size.width))}
                                                : ui::Size{std::max<ui::Float>(1, std::round(size.width * 120 / size.height)), 120};
        ui::beginImageContext(fit, false, 1);
        image->drawInRect(ui::Rect(0, 0, fit.width, fit.height));
        image = ui::imageFromCurrentImageContext();
        ui::endImageContext();
    }
    return image ? ui::JPEGRepresentation(image, 0.9) : ns::Bytes();
}

void ZeltoMediaPlayerView::shareOnFacebook(const ns::Ref<ZeltoMediaItem>& item) {
    if (!controller_) return;
    endCoverUpload();
    ns::Bytes jpeg = coverJPEGForUpload(*item);
    if (jpeg.empty()) {
        facebookShare(std::nullopt);
        actionsMediaItem_ = nullptr;
        return;
    }
    imagePoster_ = ns::make<ZeltoMediaImagePoster>();
    if (progress_) hideProgress();
    progress_ = ZeltoMediaHud::initWithView(controller_->view());
    controller_->view()->addSubview(progress_);
    progress_->setShowCancel(true);
    progress_->setLabelText(ZeltoMediaLocalized("Preparing album cover"));
    progress_->setMode(ZeltoMediaHud::Indeterminate);
    progress_->show(false);
    // The display's Cancel ends the upload: no composer opens.
    ns::Weak<ZeltoMediaPlayerView> weak = self<ZeltoMediaPlayerView>();
    uploadCancelToken_ = ns::NotificationCenter::defaultCenter().addObserver(
        ZeltoMediaHudDidClickedCancelNotification, ns::Value(), [weak](const ns::Notification& n) {
            auto v = weak.lock();
            if (!v || !v->progress_ || n.object.asObject() != v->progress_) return;
            v->endCoverUpload();
            v->hideProgress();
            v->actionsMediaItem_ = nullptr;
        });
    if (!imagePoster_->postImage(jpeg, ns::Weak<ZeltoMediaImagePosterDelegate>(ns::Ref<ZeltoMediaImagePosterDelegate>(self<ZeltoMediaPlayerView>(), this)))) {
        endCoverUpload();
        hideProgress();
        actionsMediaItem_ = nullptr;
    }
}

void ZeltoMediaPlayerView::endCoverUpload() {
    if (uploadCancelToken_) ns::NotificationCenter::defaultCenter().removeObserver(uploadCancelToken_);
    uploadCancelToken_ = {};
    if (!imagePoster_) return;
    auto poster = std::move(imagePoster_);
    imagePoster_ = nullptr;
    poster->setDelegate({});
    poster->cancel();
}

void ZeltoMediaPlayerView::imageLinkDidReceive(const std::optional<std::string>& link) {
    hideProgress();
    endCoverUpload();
    facebookShare(link);
    actionsMediaItem_ = nullptr;
}

void ZeltoMediaPlayerView::facebookShare(const std::optional<std::string>& link) {
    auto item = actionsMediaItem_;
    if (!item || !controller_) return;
    std::string title = item->normalizedTitle(), singer = singerTitle(*item);
    std::string message =
        kNote + ns::strings::fillingPlaceholders(ZeltoMediaLocalized("I'm listening to %@ by %@ in %@"), {title, singer, ""});
    std::string name = kNote + ns::strings::fillingPlaceholders(ZeltoMediaLocalized("%@ by %@"), {title, singer});
    JQFacebookView::showWithMessage(message, artworkImage(*item), link, std::string(), name, std::nullopt,
                                    ZeltoMediaLocalized("FACEBOOK_POST_DESCRIPTION"), controller_->view());
}

void ZeltoMediaPlayerView::tweet(const ns::Ref<ZeltoMediaItem>& item) {
    actionsMediaItem_ = nullptr;
    if (!controller_) return;
    std::string format = ZeltoMediaLocalized("TWEET_TEMPLATE");
    format.erase(std::remove(format.begin(), format.end(), ':'), format.end());
    JQTwitter::postTweet(ns::strings::fillingPlaceholders(format, {"", item->normalizedTitle(), singerTitle(*item)}),
                         controller_->self<ZeltoMediaPlayerController>());
}

void ZeltoMediaPlayerView::email(const ns::Ref<ZeltoMediaItem>& item) {
    actionsMediaItem_ = nullptr;
    if (!controller_) return;
    std::string path = item->path();
    ns::Error error;
    ns::Value attributes = ns::FileManager::defaultManager().attributesOfItemAtPath(path, &error);
    if (!attributes.isDict()) return;
    double megabytes = double(attributes[ns::FileSize].asInt()) / 1024 / 1024;
    if (megabytes > kMaxMailMegabytes) {
        char limit[64];
        std::snprintf(limit, sizeof limit, "%.0f", kMaxMailMegabytes);
        std::string text = ZeltoMediaLocalized("The maximum size of file attachment is limited to %.0f MB");
        if (auto at = text.find("%.0f"); at != std::string::npos) text.replace(at, 4, limit);
        alert_ = ns::make<ui::AlertView>(ZeltoMediaLocalized("Cannot Email File"), text, ns::Weak<ui::AlertViewDelegate>(),
                                         std::nullopt, std::vector<std::string>{ZeltoMediaLocalized("OK")});
        alert_->show();
        return;
    }
    // Read whole and directly (at most 15 MB): a time limit must not cut the attachment short.
    auto data = ns::FileManager::defaultManager().contentsAtPath(path);
    std::string mime = ns::URLResponse::MIMETypeForPathExtension(ns::strings::pathExtension(path));
    if (mime.empty()) mime = "application/octet-stream";
    std::string name = ns::strings::lastPathComponent(path);
    if (!data || mime.empty() || name.empty()) return;
    mailComposer_ = ns::make<sys::MailComposeViewController>();
    mailComposer_->setMailComposeDelegate(ns::Ref<sys::MailComposeViewControllerDelegate>(self<ZeltoMediaPlayerView>(), this));
    mailComposer_->setSubject(name);
    mailComposer_->setMessageBody(ZeltoMediaLocalized(""), false);
    mailComposer_->addAttachmentData(*data, mime, name);
    controller_->presentViewController(mailComposer_, true);
}

void ZeltoMediaPlayerView::mailComposeControllerDidFinishWithResult(sys::MailComposeViewController& controller,
                                                                    sys::MailComposeResult result, const ns::Error* error) {
    // The composer says itself why it could not hand the mail over: one alert, not two.
    if (result == sys::MailComposeResult::Failed && !ui::AlertView::topAlert()) {
        alert_ = ns::make<ui::AlertView>("", error ? error->localizedDescription() : std::string(), ns::Weak<ui::AlertViewDelegate>(),
                                         ZeltoMediaLocalized("Cancel"), std::vector<std::string>{ZeltoMediaLocalized("OK")});
        alert_->show();
    }
    controller.dismissViewControllerAnimated(true);
    mailComposer_ = nullptr;
}

// --- open in another application ---

void ZeltoMediaPlayerView::fileOpenIn(const std::string& path) {
    if (!controller_) return;
    interactionController_ = sys::DocumentInteractionController::interactionControllerWithURL(path);
    interactionController_->setDelegate(ns::Ref<sys::DocumentInteractionControllerDelegate>(self<ZeltoMediaPlayerView>(), this));
    auto host = controller_->view();
    ui::Rect from = actionButton_->superview() ? actionButton_->superview()->convertRectToView(actionButton_->frame(), host.get())
                                               : actionButton_->frame();
    if (!interactionController_->presentOpenInMenuFromRect(from, *host, true)) {
        interactionController_ = nullptr;
        alert_ = ns::make<ui::AlertView>("", ZeltoMediaLocalized("Appropriate programs not found"), ns::Weak<ui::AlertViewDelegate>(),
                                         std::nullopt, std::vector<std::string>{ZeltoMediaLocalized("OK")});
        alert_->show();
    }
}

void ZeltoMediaPlayerView::willBeginSendingToApplication(sys::DocumentInteractionController&, const std::string&) {
    if (!controller_) return;
    if (progress_) hideProgress();
    progress_ = ZeltoMediaHud::initWithView(controller_->view());
    controller_->view()->addSubview(progress_);
    progress_->setMode(ZeltoMediaHud::Indeterminate);
    progress_->show(false);
    if (openInTimer_) openInTimer_->invalidate();
    ns::Weak<ZeltoMediaPlayerView> weak = self<ZeltoMediaPlayerView>();
    openInTimer_ = ns::Timer::scheduledTimer(20.0, false, [weak](ns::Timer&) {
        if (auto s = weak.lock()) s->openInTimeout();
    });
}

void ZeltoMediaPlayerView::didEndSendingToApplication(sys::DocumentInteractionController&, const std::string&) { openInTimeout(); }

void ZeltoMediaPlayerView::openInTimeout() {
    if (openInTimer_) openInTimer_->invalidate();
    openInTimer_ = nullptr;
    hideProgress();
}

void ZeltoMediaPlayerView::hideProgress() {
    if (!progress_) return;
    auto p = std::move(progress_);
    progress_ = nullptr;
    p->hide(false);
    p->removeFromSuperview();
}

// --- tag editor ---

unsigned ZeltoMediaPlayerView::tagEditorNeedsIndexOfItem(ZeltoMediaTagEditor&, const ns::Ref<ns::Object>& object) {
    for (std::size_t i = 0; i < tagItems_.size(); ++i)
        if (tagItems_[i] == object) return unsigned(i);
    return kNotFound;
}

ns::Ref<ns::Object> ZeltoMediaPlayerView::tagEditorQueryPrevious(ZeltoMediaTagEditor& editor) {
    if (tagItems_.empty()) return nullptr;
    unsigned i = tagEditorNeedsIndexOfItem(editor, editor.currentItem());
    if (i == kNotFound || i == 0) return tagItems_.back();
    return tagItems_[i - 1];
}

ns::Ref<ns::Object> ZeltoMediaPlayerView::tagEditorQueryNext(ZeltoMediaTagEditor& editor) {
    if (tagItems_.empty()) return nullptr;
    unsigned i = tagEditorNeedsIndexOfItem(editor, editor.currentItem());
    if (i == kNotFound || i + 1 >= tagItems_.size()) return tagItems_.front();
    return tagItems_[i + 1];
}

std::optional<ns::Ref<ns::Object>> ZeltoMediaPlayerView::tagEditorQueryItemAtIndex(ZeltoMediaTagEditor&, unsigned index) {
    if (index >= tagItems_.size()) return ns::Ref<ns::Object>();
    return ns::Ref<ns::Object>(tagItems_[index]);
}

void ZeltoMediaPlayerView::tagEditorDidClose(ZeltoMediaTagEditor& editor) {
    actionsMediaItem_ = nullptr;
    tagItems_.clear();
    bool modified = editor.modified();
    // The editor is still in its own call: it goes on the next turn.
    ns::dispatch::async(ns::dispatch::mainQueue(), [e = std::move(tagEditor_)] {});
    tagEditor_ = nullptr;
    if (modified && controller_)
        ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerDidChangeCurrentItemNotification, ns::Value(controller_->self()));
}
