#include "bookmarks/PasswordManagerUtil.h"

#include "bookmarks/PasswordManager.h"

#include "foundation/Strings.h"
#include "foundation/URL.h"
#include "foundation/URLRequest.h"

namespace {

// The href of the first link that looks like a sign-in page, else 0.
constexpr const char* kFindSignLinkScript = R"JS(
function passwordManagerUtil_findSignLink() {
  var marks = ['SIGNIN', 'SIGN_IN', 'SIGN-IN', 'LOG_IN', 'LOG-IN', 'LOGIN', 'PASSPORT'];
  var links = document.getElementsByTagName('a');
  for (var i = 0; i < links.length; i++) {
    var href = links[i].getAttribute('href');
    if (!href) continue;
    var upper = links[i].href.toUpperCase();
    for (var j = 0; j < marks.length; j++)
      if (upper.indexOf(marks[j]) != -1) return links[i].href;
  }
  return 0;
}
passwordManagerUtil_findSignLink();
)JS";

// The first POST form with a visible text field followed by one visible password
// field; a second password field after a text field (a sign-up form) ends the search.
constexpr const char* kFindAuthFormScript = R"JS(
var PasswordManagerUtil_AuthForm = null;
function passwordManagerUtil_findAuthForm() {
  PasswordManagerUtil_AuthForm = null;
  var forms = document.forms;
  for (var i = 0; i < forms.length; i++) {
    var form = forms[i];
    if ((form.getAttribute('method') || '').toUpperCase() != 'POST') continue;
    var hasText = false, hasPassword = false;
    var inputs = form.getElementsByTagName('input');
    for (var j = 0; j < inputs.length; j++) {
      var input = inputs[j];
      if ((input.style.visibility || '').toUpperCase() == 'HIDDEN') continue;
      var type = (input.getAttribute('type') || 'text').toUpperCase();
      if (type == 'TEXT' || type == 'EMAIL') hasText = true;
      else if (type == 'PASSWORD' && hasText) {
        if (hasPassword) { PasswordManagerUtil_AuthForm = null; return '0'; }
        hasPassword = true;
      }
    }
    if (hasText && hasPassword) { PasswordManagerUtil_AuthForm = form; return '1'; }
  }
  return '0';
}
passwordManagerUtil_findAuthForm();
)JS";

constexpr const char* kActionForAuthFormScript = R"JS(
function passwordManagerUtil_actionForAuthForm() {
  if (!PasswordManagerUtil_AuthForm) return '';
  var a = document.createElement('a');
  a.href = PasswordManagerUtil_AuthForm.getAttribute('action') || '';
  return a.href;
}
passwordManagerUtil_actionForAuthForm();
)JS";

} // namespace

PasswordManagerUtil::~PasswordManagerUtil() {
    cancelSettleCheck();
    if (webView_) {
        webView_->setDelegate({});
        webView_->stopLoading();
    }
}

std::string PasswordManagerUtil::urlStringWithScheme(const std::string& text) {
    if (ns::strings::lowercase(text) == "about:blank" || isContainsScheme(text)) return text;
    return "http://" + text;
}

bool PasswordManagerUtil::isContainsScheme(const std::string& text) {
    auto url = ns::URL::URLWithString(text);
    return url && !url->scheme().empty() && !url->host().empty();
}

void PasswordManagerUtil::checkUrl(const std::string& text, Answer answer) {
    answer_ = std::move(answer);
    webView_ = ns::make<ui::WebView>(ui::Rect(0, 0, 320, 480));
    webView_->setDelegate(weakSelf<PasswordManagerUtil>());
    auto url = ns::URL::URLWithString(urlStringWithScheme(text));
    if (!url) {
        // Nothing that could load: the search settles at once with no answer.
        incrementLoadCount();
        decrementLoadCount();
        return;
    }
    webView_->loadRequest(ns::URLRequest::requestWithURL(url));
}

void PasswordManagerUtil::stop() {
    isStoped_ = true;
    if (webView_) webView_->stopLoading();
}

void PasswordManagerUtil::webViewDidStartLoad(ui::WebView&) { incrementLoadCount(); }
void PasswordManagerUtil::webViewDidFinishLoad(ui::WebView&) { decrementLoadCount(); }
void PasswordManagerUtil::didFailLoadWithError(ui::WebView&, const ns::Error&) { decrementLoadCount(); }

void PasswordManagerUtil::cancelSettleCheck() {
    if (settleTimer_) settleTimer_->invalidate();
    settleTimer_.reset();
}

void PasswordManagerUtil::incrementLoadCount() {
    std::lock_guard l(lock_);
    ++loadCount_;
    cancelSettleCheck();
}

void PasswordManagerUtil::decrementLoadCount() {
    std::lock_guard l(lock_);
    const int before = loadCount_;
    loadCount_ = std::max(0, loadCount_ - 1);
    if (before > 1) return;
    cancelSettleCheck();
    auto weak = weakSelf<PasswordManagerUtil>();
    settleTimer_ = ns::Timer::scheduledTimer(kSettleSeconds, false, [weak](ns::Timer&) {
        if (auto s = weak.lock()) s->checkLoadCount();
    });
}

void PasswordManagerUtil::checkLoadCount() {
    std::lock_guard l(lock_);
    settleTimer_.reset();
    if (loadCount_ == 0) loadComplete();
}

bool PasswordManagerUtil::findAuthForm() {
    const std::string answer = webView_->stringByEvaluatingJavaScriptFromString(kFindAuthFormScript);
    return answer == "1" || answer == "true";
}

std::string PasswordManagerUtil::actionForAuthForm() {
    return webView_->stringByEvaluatingJavaScriptFromString(kActionForAuthFormScript);
}

std::optional<std::string> PasswordManagerUtil::loginFormPostUrl() {
    if (!findAuthForm()) return std::nullopt;
    return actionForAuthForm();
}

std::string PasswordManagerUtil::findSignLink() {
    return webView_->stringByEvaluatingJavaScriptFromString(kFindSignLinkScript);
}

void PasswordManagerUtil::loadComplete() {
    if (!answer_ || !webView_) return;
    // Keeps the finder alive while it answers: the answer usually lets it go.
    auto keep = self<PasswordManagerUtil>();
    const auto action = loginFormPostUrl();
    const std::string link = findSignLink();
    if (!action && !isSignLink_ && !link.empty() && link != "0") {
        isSignLink_ = true;
        if (!isStoped_) {
            if (auto url = ns::URL::URLWithString(link)) webView_->loadRequest(ns::URLRequest::requestWithURL(url));
        }
        return;
    }
    std::optional<std::string> host;
    if (action)
        if (auto origin = PasswordManager::originOfURL(ns::URL::URLWithString(*action)); !origin.empty()) host = origin;
    webView_->setDelegate({});
    webView_->stopLoading();
    cancelSettleCheck();
    if (isStoped_) return;
    auto answer = std::move(answer_);
    answer_ = nullptr;
    answer(host);
}
