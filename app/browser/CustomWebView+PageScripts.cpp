// The page view's scripts: find in page, the login-form helpers behind login
// capture and autofill, and the login-field hook that talks back through the
// app's own bridge (never through a navigation the page could make).
#include <cstdio>

#include "browser/CustomWebView.h"
#include "foundation/DataIO.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"

namespace {

// Find in page: the marks and the list of matches live in the page's document.
// Text nodes of the main document and of every frame whose document we may read.
constexpr const char* kMarkingScript = R"JS(
var SelectedDivWithSearchText = 0;
var IndexOfSelectedTextOnPage = -1;
var ArrayOfElementsWithTextOnPage = [];
var SelectedPrefixOfSearchText = null;
function selectedDivWithText(doc, string) {
  var div = doc.createElement('div');
  div.appendChild(doc.createTextNode(string));
  var s = div.style;
  s.display = 'inline'; s.zIndex = 1000 * 1000; s.backgroundColor = 'gold'; s.borderColor = 'gold';
  s.position = 'static'; s.borderWidth = '0px'; s.borderStyle = 'solid'; s.padding = '0px';
  s.fontStyle = 'normal'; s.color = 'black'; s.boxShadow = '0 0 5px rgba(0,0,0,1)'; s.borderRadius = '3px';
  return div;
}
function isVisibleObjectText(obj) {
  var doc = obj.ownerDocument, sel = doc.defaultView.getSelection(), range = doc.createRange();
  range.selectNode(obj);
  sel.removeAllRanges();
  sel.addRange(range);
  var visible = sel.toString() != '';
  sel.removeAllRanges();
  return visible;
}
function findAndSelectTextInElement(element, keyword) {
  if (element.nodeType == 3) {
    var value = element.nodeValue.toLowerCase();
    var at = value.indexOf(keyword);
    if (at < 0 || !isVisibleObjectText(element)) return;
    while (at >= 0) { ArrayOfElementsWithTextOnPage.push(element); at = value.indexOf(keyword, at + 1); }
  } else if (element.nodeType == 1) {
    for (var i = 0; i < element.childNodes.length; i++) {
      var child = element.childNodes[i];
      findAndSelectTextInElement(child, keyword);
      while (i < element.childNodes.length && element.childNodes[i] !== child) i++;
    }
  }
}
function markTextOnPage(node, at, length) {
  var doc = node.ownerDocument, parent = node.parentNode;
  var div = selectedDivWithText(doc, node.nodeValue.substr(at, length));
  SelectedPrefixOfSearchText = null;
  if (at > 0) {
    SelectedPrefixOfSearchText = doc.createTextNode(node.nodeValue.substr(0, at));
    parent.insertBefore(SelectedPrefixOfSearchText, node);
  }
  node.nodeValue = node.nodeValue.substr(at + length);
  parent.insertBefore(div, node);
  SelectedDivWithSearchText = div;
}
function selectFirstTextOnPage(keyword) {
  if (ArrayOfElementsWithTextOnPage.length == 0) return;
  IndexOfSelectedTextOnPage = 0;
  var node = ArrayOfElementsWithTextOnPage[0];
  markTextOnPage(node, node.nodeValue.toLowerCase().indexOf(keyword), keyword.length);
}
function frameBodies() {
  var bodies = [];
  for (var i = 0; i < window.frames.length; i++) {
    try { var d = window.frames[i].document; if (d && d.body) bodies.push(d.body); } catch (e) {}
  }
  return bodies;
}
function selectSearchTextOnPage(keyword) {
  keyword = keyword.toLowerCase();
  if (keyword.length == 0) return 0;
  findAndSelectTextInElement(document.body, keyword);
  var bodies = frameBodies();
  for (var i = 0; i < bodies.length; i++) findAndSelectTextInElement(bodies[i], keyword);
  selectFirstTextOnPage(keyword);
  return ArrayOfElementsWithTextOnPage.length;
}
selectSearchTextOnPage(%@);
)JS";

// Relies on the globals that kMarkingScript leaves behind. A mark splits a text node into prefix
// node, div and remainder, and the listed node object stays in the page as the remainder, so the
// list's entries remain valid. Each step therefore first puts prefix, keyword and remainder back
// into the old node, drops the two extra nodes, and only then looks in the new one. In "banana"
// with "ana" marked at 1, the prefix is "b", start is 2, and the next match is found at 3. The
// keyword is read back from the div so that the page's own letter case is restored.
constexpr const char* kSteppingScript = R"JS(
function selectNextTextOnPage(forward) {
  var list = ArrayOfElementsWithTextOnPage;
  if (!list || list.length <= 1) return;
  var div = SelectedDivWithSearchText;
  var keyword = div.firstChild.nodeValue;
  var prefix = SelectedPrefixOfSearchText ? SelectedPrefixOfSearchText.nodeValue : '';
  var oldIndex = IndexOfSelectedTextOnPage, n = list.length;
  var newIndex = forward ? (oldIndex + 1) % n : (oldIndex + n - 1) % n;
  var oldNode = list[oldIndex], newNode = list[newIndex];
  var start;
  // One past the current match going forward, so that overlapping matches are stepped through.
  if (oldNode === newNode) start = prefix.length + (forward ? 1 : 0);
  else if (!forward) start = newNode.nodeValue.length;
  else start = 0;
  oldNode.nodeValue = prefix + keyword + oldNode.nodeValue;
  if (SelectedPrefixOfSearchText) SelectedPrefixOfSearchText.parentNode.removeChild(SelectedPrefixOfSearchText);
  SelectedPrefixOfSearchText = null;
  div.parentNode.removeChild(div);
  var value = newNode.nodeValue.toLowerCase(), lower = keyword.toLowerCase(), at;
  if (forward) {
    at = value.indexOf(lower, start);
    if (at < 0) at = 0;
  } else {
    at = -1;
    for (var p = value.indexOf(lower); p >= 0 && p < start; p = value.indexOf(lower, p + 1)) at = p;
    if (at < 0) at = 0;
  }
  IndexOfSelectedTextOnPage = newIndex;
  markTextOnPage(newNode, at, keyword.length);
}
selectNextTextOnPage(%d);
)JS";

// Moves the marked text out of the div to the div's place, then drops the div. normalize() joins
// prefix, text and remainder into one node again; without it a later search, which looks inside
// single text nodes, would miss words cut by the old mark. With nothing marked the script throws
// at its first use of the div and changes nothing.
constexpr const char* kClearScript =
    "function clearSearchTextSelectionOnPage(){var div = SelectedDivWithSearchText;var text = "
    "div.removeChild(div.firstChild);var parent = div.parentNode;parent.insertBefore(text,div);parent.removeChild(div);"
    "parent.normalize();SelectedDivWithSearchText = 0;SelectedPrefixOfSearchText = null;ArrayOfElementsWithTextOnPage = [];"
    "IndexOfSelectedTextOnPage = -1;}clearSearchTextSelectionOnPage();";

// Counts in the text as rendered, read back through a selection of each whole body, so the figure
// can differ from the number of marks: "foo" in a bold element followed by "bar" counts as one
// "foobar" here, while the marking script, going node by node, finds none. Overlaps count, so "aa"
// occurs twice in "aaa". The marking globals stay untouched, but whatever the user had selected is
// deselected.
constexpr const char* kCountScript = R"JS(
function countTextOnPage(keyword) {
  keyword = keyword.toLowerCase();
  if (keyword.length == 0) return 0;
  var bodies = [document.body];
  for (var i = 0; i < window.frames.length; i++) {
    try { var d = window.frames[i].document; if (d && d.body) bodies.push(d.body); } catch (e) {}
  }
  var count = 0;
  for (var b = 0; b < bodies.length; b++) {
    var doc = bodies[b].ownerDocument, sel = doc.defaultView.getSelection(), range = doc.createRange();
    range.selectNodeContents(bodies[b]);
    sel.removeAllRanges();
    sel.addRange(range);
    var text = sel.toString().toLowerCase();
    sel.removeAllRanges();
    for (var at = text.indexOf(keyword); at >= 0; at = text.indexOf(keyword, at + 1)) count++;
  }
  return count;
}
countTextOnPage(%@);
)JS";

// The index is zero-based and -1 when nothing is marked: the third of five matches reads "3 / 5",
// and after a clear the same sum gives "0 / 0".
constexpr const char* kSearchLabelScript =
    "function stringForSearchLabel(){return (IndexOfSelectedTextOnPage + 1) + ' / ' + "
    "ArrayOfElementsWithTextOnPage.length;}stringForSearchLabel();";

// The largest factor at which the whole match still fits the view. A match of 80 by 20 in a view
// of 320 by 480 allows 4 across and 24 down, so the answer is 4.
constexpr const char* kZoomScript =
    "function zoomForSearchText(width, height){var box = SelectedDivWithSearchText.getBoundingClientRect();return "
    "Math.min(width / box.width, height / box.height);}zoomForSearchText(%f, %f);";

// The match's rectangle in the top document's content, a frame's match moved by its frame.
constexpr const char* kFocusScript = R"JS(
function CustomWebView_focusSelectedSearchText(width, scale) {
  var div = SelectedDivWithSearchText;
  var box = div.getBoundingClientRect();
  var x = box.left, y = box.top;
  for (var w = div.ownerDocument.defaultView; w && w.frameElement; w = w.parent) {
    var f = w.frameElement.getBoundingClientRect();
    x += f.left; y += f.top;
  }
  var zoom = (scale * width * 1.0) / window.innerWidth;
  return '{{' + (x + window.pageXOffset) * zoom + ', ' + (y + window.pageYOffset) * zoom + '}, {' +
         box.width * zoom + ', ' + box.height * zoom + '}}';
}
CustomWebView_focusSelectedSearchText(%f, %f);
)JS";

// The first POST form holding a visible text field followed by exactly one password field.
constexpr const char* kAuthFormScript = R"JS(
function getAuthFormIndex() {
  for (var f = 0; f < document.forms.length; f++) {
    var form = document.forms[f];
    if ((form.getAttribute('method') || '').toUpperCase() != 'POST') continue;
    var text = false, password = false, rejected = false;
    for (var i = 0; i < form.elements.length; i++) {
      var e = form.elements[i], type = (e.getAttribute('type') || 'text').toUpperCase();
      if ((type == 'TEXT' || type == 'EMAIL') && e.style.visibility != 'hidden') text = true;
      else if (type == 'PASSWORD' && text) {
        if (password) { rejected = true; break; }
        password = true;
      }
    }
    if (!rejected && text && password) return f;
  }
  return -1;
}
getAuthFormIndex();
)JS";

// Reading href back from a temporary link makes the browser resolve the address, so a relative
// action comes out absolute. The link is never added to the document.
constexpr const char* kActionScript =
    "function actionFieldForFormIndex(){var url = document.forms[%d].getAttribute('action');var absoluteLink = "
    "document.createElement('a');absoluteLink.setAttribute('href', url);url = absoluteLink.href;return url;}"
    "actionFieldForFormIndex();";

// The form's fields: its first visible text field, its first password field.
constexpr const char* kFieldsScript = R"JS(
function loginFieldOfForm(form, visibleOnly) {
  for (var i = 0; i < form.elements.length; i++) {
    var e = form.elements[i], type = (e.getAttribute('type') || 'text').toUpperCase();
    if ((type == 'TEXT' || type == 'EMAIL') && (!visibleOnly || e.style.visibility != 'hidden')) return e;
  }
  return null;
}
function passwordFieldOfForm(form) {
  for (var i = 0; i < form.elements.length; i++)
    if ((form.elements[i].getAttribute('type') || '').toUpperCase() == 'PASSWORD') return form.elements[i];
  return null;
}
)JS";

// In the app's world: the login field tells the app when it is touched, and the
// form what it submits (so that the login is captured once the POST goes out).
constexpr const char* kLoginHookScript = R"JS(
function setOnLoginClickEvent(index) {
  if (typeof isSetOnLoginClickEvent != 'undefined') return 0;
  var form = document.forms[index];
  if (!form) return 0;
  var field = loginFieldOfForm(form, false);
  if (!field) return 0;
  isSetOnLoginClickEvent = true;
  var touched = function() { appBridge('ONLOGINCLICK'); };
  field.addEventListener('focus', touched);
  field.addEventListener('click', touched);
  field.addEventListener('blur', function() { var h = document.getElementById('loginHint'); if (h) h.outerHTML = ''; });
  form.addEventListener('submit', function() {
    var login = loginFieldOfForm(form, true), password = passwordFieldOfForm(form);
    var a = document.createElement('a');
    a.setAttribute('href', form.getAttribute('action'));
    appBridge('ONLOGINSUBMIT ' + JSON.stringify({login: login ? login.value : '', password: password ? password.value : '',
                                                 action: a.href}));
  });
  return 1;
}
setOnLoginClickEvent(%d);
)JS";

// The hint box under the login field; its rows tell the app which login was chosen.
constexpr const char* kHintScript = R"JS(
function FAResizeLoginHint(input) {
  var hint = document.getElementById('loginHint');
  if (!hint) return;
  var r = input.getBoundingClientRect();
  hint.style.width = (r.width - 2) + 'px';
  hint.style.top = (window.pageYOffset + r.top + r.height) + 'px';
  hint.style.left = (window.pageXOffset + r.left) + 'px';
}
function FAUpdateLoginHint(input) {
  var hint = document.getElementById('loginHint');
  if (!hint) return;
  var labels = hint.getElementsByTagName('label'), first = true, typed = input.value.toUpperCase();
  for (var i = 0; i < labels.length; i++) {
    var label = labels[i], hr = label.previousSibling;
    if (label.textContent.toUpperCase().indexOf(typed) == 0) {
      label.style.display = 'block';
      hr.style.position = first ? 'absolute' : 'relative';
      hr.style.visibility = first ? 'hidden' : 'visible';
      first = false;
    } else {
      label.style.display = 'none';
      hr.style.position = 'absolute';
      hr.style.visibility = 'hidden';
    }
  }
  hint.style.visibility = hint.scrollHeight > 10 ? 'visible' : 'hidden';
}
function showHintForLogins(index, logins) {
  var input = loginFieldOfForm(document.forms[index], false);
  if (!input) return;
  if (typeof FAOldUpdateLoginHintFunction != 'undefined') {
    input.removeEventListener('input', FAOldUpdateLoginHintFunction);
    window.removeEventListener('resize', FAOldResizeLoginHintFunction);
  }
  FAOldUpdateLoginHintFunction = function() { FAUpdateLoginHint(input); };
  FAOldResizeLoginHintFunction = function() { FAResizeLoginHint(input); };
  input.addEventListener('input', FAOldUpdateLoginHintFunction);
  window.addEventListener('resize', FAOldResizeLoginHintFunction);
  var old = document.getElementById('loginHint');
  if (old) old.outerHTML = '';
  var hint = document.createElement('div');
  hint.id = 'loginHint';
  var s = hint.style, cs = window.getComputedStyle(input);
  s.zIndex = 1000 * 1000; s.backgroundColor = 'white'; s.position = 'absolute'; s.maxHeight = '80px';
  s.overflowY = 'scroll'; s.overflowX = 'hidden'; s.border = '1px solid black'; s.pointerEvents = 'auto';
  s.fontFamily = cs.fontFamily; s.fontSize = cs.fontSize; s.textAlign = cs.textAlign; s.fontStyle = 'normal';
  logins.forEach(function(login) {
    var hr = document.createElement('hr');
    hr.setAttribute('color', 'gray'); hr.setAttribute('size', '1');
    var label = document.createElement('label');
    label.style.cssText = 'position:relative; pointer-events:auto; margin:10px; color:black; background-color:transparent;';
    label.textContent = login;
    label.addEventListener('mousedown', function() { appBridge('ONLOGINHINTCLICK ' + encodeURIComponent(login)); });
    hint.appendChild(hr);
    hint.appendChild(label);
  });
  document.body.appendChild(hint);
  FAUpdateLoginHint(input);
  FAResizeLoginHint(input);
}
showHintForLogins(%d, %@);
)JS";

// Fills the first %@ only, so a script with two of them needs two calls, in the order the
// placeholders stand. The inserted text is not searched again within the call. Plain replacement
// is used because the scripts hold percent signs of their own, such as the modulo in
// kSteppingScript, which printf would take for conversions. Text without a placeholder comes back
// unchanged.
std::string format(const char* fmt, const std::string& a) {
    std::string s = fmt;
    auto at = s.find("%@");
    return at == std::string::npos ? s : s.replace(at, 2, a);
}

// The same for the first %d. The template is copied before anything else, so a caller may pass the
// c_str() of the very string it assigns the result to, as showHintForLogins does.
std::string formatInt(const char* fmt, long long value) {
    std::string s = fmt;
    auto at = s.find("%d");
    return at == std::string::npos ? s : s.replace(at, 2, std::to_string(value));
}

// Fills up to two %f from left to right. A printed number never contains %f, so each search lands
// on the next open placeholder.
std::string formatFloats(const char* fmt, double a, double b) {
    std::string s = fmt;
    for (double v : {a, b}) {
        auto at = s.find("%f");
        if (at == std::string::npos) break;
        char buf[64];
        // Six decimals, as in "320.000000"; a number too long for the buffer is cut short, not
        // written past its end.
        std::snprintf(buf, sizeof buf, "%f", v);
        s.replace(at, 2, buf);
    }
    return s;
}

// Accepts a string only if the number runs to its very end: "12" gives 12, while "12px" and "3.5"
// give the fallback.
long long asInteger(const std::string& s, long long otherwise) {
    // strtoll would stop at once on an empty string, find the terminator there and pass it off as
    // 0. For getAuthFormIndex that would mean the first form instead of none.
    if (s.empty()) return otherwise;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    return end && *end == '\0' ? v : otherwise;
}

} // namespace

// Turns text into a single-quoted JavaScript literal, quotes included, so that keywords, logins
// and passwords can be pasted into a script without ending the string early: O'Neil becomes
// 'O\'Neil'. Callers must not add quotes of their own.
std::string CustomWebView::scriptString(const std::string& text) {
    std::string out = "'";
    // Walks by index because one case below looks two bytes ahead and then skips them.
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\0': out += "\\0"; break;
        default:
            // The two line ends JavaScript takes inside literals too (U+2028, U+2029).
            if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                // In UTF-8 these two characters are the bytes E2 80 A8 and E2 80 A9, so only the
                // third byte tells them apart. A sequence cut off at the end of the text fails the
                // length test and is copied byte by byte.
                out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                // Skips the second and third byte; the loop's own step passes the first.
                i += 2;
            } else {
                // Other bytes, including those of multi-byte characters, pass through as they are,
                // so UTF-8 input stays UTF-8.
                out += c;
            }
        }
    }
    return out + "'";
}

// --- find in page ---

int CustomWebView::selectSearchTextOnPage(const std::string& keyword) {
    // Must come before the marking script, which sets its globals anew and would lose the only
    // reference to the old div, leaving that highlight in the page for good.
    clearSearchTextSelectionOnPage();
    // The script's last expression is the number of matches. An answer that isn't a whole number
    // counts as no match.
    int found = int(asInteger(stringByEvaluatingJavaScriptFromString(format(kMarkingScript, scriptString(keyword))), 0));
    // Without a match no div exists, and the zoom and focus scripts both need one to measure.
    if (found > 0) focusSelectedSearchTextWithZoom(true);
    return found;
}

void CustomWebView::selectNextTextOnPage(bool forward) {
    // The flag goes in as 1 or 0, which the script tests as true or false.
    stringByEvaluatingJavaScriptFromString(formatInt(kSteppingScript, forward ? 1 : 0));
    // Stepping scrolls to the new match but keeps the zoom the user has. With a single match the
    // script leaves the mark where it is, and this brings it back into view.
    focusSelectedSearchTextWithZoom(false);
}

void CustomWebView::clearSearchTextSelectionOnPage() { stringByEvaluatingJavaScriptFromString(kClearScript); }

int CustomWebView::countTextOnPage(const std::string& keyword) {
    // Needs no earlier search and leaves a current mark in place; an unusable answer counts as 0.
    return int(asInteger(stringByEvaluatingJavaScriptFromString(format(kCountScript, scriptString(keyword))), 0));
}

std::string CustomWebView::stringForSearchLabel() {
    std::string s = stringByEvaluatingJavaScriptFromString(kSearchLabelScript);
    // The fallback is the same text the script itself gives when nothing matches.
    return s.empty() ? "0 / 0" : s;
}

// Brings the marked match to the middle of the view. The zoom, if asked for, is settled first,
// because the match's rectangle is then requested at that scale. Needs a mark in the page, so
// callers run it after marking or stepping.
void CustomWebView::focusSelectedSearchTextWithZoom(bool zoom) {
    auto sv = scrollView();
    if (!sv) return;
    ui::Size size = bounds().size;
    double scale = 1.0;
    if (zoom) {
        std::string z = stringByEvaluatingJavaScriptFromString(formatFloats(kZoomScript, size.width, size.height));
        if (!z.empty()) {
            // Text that isn't a number gives 0 and, like NaN, fails the test below, so the zoom is
            // left alone. A match box without size divides to Infinity, which passes and is then
            // held by the cap.
            double v = std::atof(z.c_str());
            if (v > 0) {
                // Stops at half the largest zoom, so a short word doesn't fill the view: a fit of
                // 4 with a maximum of 5 becomes 2.5.
                scale = std::min(v, double(sv->maximumZoomScale()) / 2);
                // Applied after the cap, so the minimum wins if half the maximum lies below it.
                if (scale < double(sv->minimumZoomScale())) scale = sv->minimumZoomScale();
                sv->setZoomScale(ui::Float(scale), true);
                // Continues with the scale the scroll view reports, not the one requested, since
                // the rectangle below is computed from it.
                scale = sv->zoomScale();
            }
        }
    }
    std::string r = stringByEvaluatingJavaScriptFromString(formatFloats(kFocusScript, size.width, scale));
    double x, y, w, h;
    // The pattern mirrors the string kFocusScript builds. Unless all four numbers are read, the
    // view stays where it is, and the variables, which have no starting values, are not used.
    if (r.empty() || std::sscanf(r.c_str(), "{{%lf, %lf}, {%lf, %lf}}", &x, &y, &w, &h) != 4) return;
    ui::Size view = sv->bounds().size;
    // A rectangle as large as the view with the match at its centre. In a view 320 wide, a match
    // 80 wide at x 400 gives 400 - 120 = 280, so 280 to 600 is shown around the match's middle at
    // 440. Near the edges the limits take over: the left never goes below 0, and the top may start
    // up to 60 above the content, so a computed -220 becomes -60.
    ui::Rect target(std::max(0.0, x - (view.width - w) / 2), std::max(-60.0, y - (view.height - h) / 2), view.width,
                    view.height);
    sv->scrollRectToVisible(target, true);
}

// --- login forms ---

int CustomWebView::getAuthFormIndex() {
    // The fallback has to be -1, the script's own answer for no suitable form, because 0 is the
    // index of the first form.
    return int(asInteger(stringByEvaluatingJavaScriptFromString(kAuthFormScript), -1));
}

// The index is a position in document.forms, as returned by getAuthFormIndex; the script reads the
// form without checking that it exists, so -1 must not be passed.
std::string CustomWebView::actionFieldForFormIndex(int index) {
    return stringByEvaluatingJavaScriptFromString(formatInt(kActionScript, index));
}

std::string CustomWebView::loginFromFormWithIndex(int index) {
    // The field helpers are sent along with every call, so none depends on an earlier script
    // having run in the current page. The wrapping function keeps e out of the page's globals.
    // Passing true skips hidden text fields, by the same visibility test getAuthFormIndex applies,
    // and a form without such a field gives an empty string.
    return stringByEvaluatingJavaScriptFromString(std::string(kFieldsScript) + "(function(){var e = loginFieldOfForm(document.forms[" +
                                                  std::to_string(index) + "], true);return e ? e.value : '';})();");
}

std::string CustomWebView::passwordFromFormWithIndex(int index) {
    // Takes the first password field without asking whether it is visible; an empty string means
    // either no such field or nothing typed yet.
    return stringByEvaluatingJavaScriptFromString(std::string(kFieldsScript) + "(function(){var e = passwordFieldOfForm(document.forms[" +
                                                  std::to_string(index) + "]);return e ? e.value : '';})();");
}

void CustomWebView::setLoginForFormWithIndex(const std::string& login, int index) {
    // Picks the field by the same rule as loginFromFormWithIndex, so what is filled in here is
    // what that method reads back. Setting value from a script fires no input event, so the
    // listener that filters the hint rows does not run.
    stringByEvaluatingJavaScriptFromString(std::string(kFieldsScript) + "(function(){var e = loginFieldOfForm(document.forms[" +
                                           std::to_string(index) + "], true);if (e) e.value = " + scriptString(login) +
                                           ";})();");
}

void CustomWebView::setPasswordForFormWithIndex(const std::string& password, int index) {
    // scriptString supplies the quotes and escapes, so a password such as a'b\c arrives as typed.
    // A form without a password field is left unchanged.
    stringByEvaluatingJavaScriptFromString(std::string(kFieldsScript) + "(function(){var e = passwordFieldOfForm(document.forms[" +
                                           std::to_string(index) + "]);if (e) e.value = " + scriptString(password) +
                                           ";})();");
}

bool CustomWebView::setOnLoginClickEventForFormIndex(int index) {
    // Runs through the bridged evaluator because the listeners call appBridge. The script answers
    // 1 only when it has just attached them; it answers 0 when the page is already hooked or the
    // form or field is missing. False on a second call therefore doesn't mean that the hook is
    // absent.
    return stringByEvaluatingBridgedJavaScript(std::string(kFieldsScript) + formatInt(kLoginHookScript, index)) == "1";
}

bool CustomWebView::setOnClickEvent() {
    int index = getAuthFormIndex();
    // The test comes first so that -1 is never used as a form index.
    return index >= 0 && setOnLoginClickEventForFormIndex(index);
}

void CustomWebView::showHintForLogins(const std::vector<std::string>& logins, int index) {
    // An empty list leaves a hint box already on the page as it is.
    if (logins.empty()) return;
    std::string list = "[";
    // A length above 1 means something follows the opening bracket, so a comma is due: ann and bob
    // become ['ann','bob'].
    for (auto& l : logins) list += (list.size() > 1 ? "," : "") + scriptString(l);
    list += "]";
    std::string script = std::string(kFieldsScript) + kHintScript;
    // The index goes in before the logins, and each placeholder is filled once, so a login
    // containing %d or %@ is shown as it stands.
    script = formatInt(script.c_str(), index);
    stringByEvaluatingBridgedJavaScript(format(script.c_str(), list));
}

// --- pop-ups, links and media titles ---

namespace {

// Pop-ups that name an address open; empty ones (filled by script afterwards) are asked about.
constexpr const char* kWindowOpenScript = R"JS(
function setWindowOpenHook(blank, allowPopup, question) {
  if (typeof oldWindowOpen != 'undefined') return;
  oldWindowOpen = window.open;
  var hook = function(url, name, features, replace) {
    windowOpenLastUrl = url;
    if (typeof url == 'undefined') url = '';
    if (typeof name == 'undefined') name = '';
    if (name == '') name = '_blank';
    var opensNew = name == '_blank';
    if (!opensNew && name != '_parent' && name != '_self' && name != '_top') {
      try { opensNew = !(window[name] && window[name].document); } catch (e) { opensNew = true; }
    }
    if (opensNew && (url == '' || url.toLowerCase().indexOf(blank) == 0)) {
      if (!allowPopup) return false;
      if (!confirm(question)) return false;
    }
    return oldWindowOpen.call(window, url, name, features, replace);
  };
  window.open = hook;
  for (var i = 0; i < window.frames.length; i++) { try { window.frames[i].open = hook; } catch (e) {} }
}
setWindowOpenHook(%@, %d, %@);
)JS";

// In the app's world: links that open a new window ask the browser for a new page instead.
constexpr const char* kLinkScript = R"JS(
(function() {
  var links = document.getElementsByTagName('a');
  for (var i = 0; i < links.length; i++) {
    var a = links[i], target = a.getAttribute('target') || '';
    if (target == '' || target == '_parent' || target == '_self' || target == '_top') continue;
    if (target != '_blank') { try { if (eval('window.' + target + '.document')) continue; } catch (e) {} }
    if (a.getAttribute('data-app-window-open')) continue;
    a.setAttribute('data-app-window-open', '1');
    a.addEventListener('click', function(event) { event.preventDefault(); appBridge('WINDOWOPEN ' + this.href); });
  }
})();
)JS";

// The flag is assigned without var on purpose: it has to outlive the function as a global, so that
// later calls see it and add no second listener. typeof allows the test before the flag exists. It
// is set before the field is looked up, so a form without a password field isn't tried again in
// the same document, unlike in the login hook, which sets its flag only once a field is found.
constexpr const char* kPasswordHookScript = R"JS(
(function(index) {
  if (typeof isSetOnPasswordClickEvent != 'undefined') { isSetOnPasswordClickEvent = true; return; }
  isSetOnPasswordClickEvent = true;
  var field = passwordFieldOfForm(document.forms[index]);
  if (field) field.addEventListener('click', function() { appBridge('ONPASSWORDCLICK'); });
})(%d);
)JS";

// Finds the input whose value begins with the media address, then climbs its ancestors until one
// shows some text, and takes the longest line of it: from "3:45" and "Artist - Title" the second
// wins. The scan runs from the last line upwards and replaces only on a longer one, so of two
// equal lines the later stays. Reading the text goes through the selection, which ends up cleared.
constexpr const char* kSongScript = R"JS(
function visibleStringForElement(element) {
  var range = document.createRange(), sel = window.getSelection();
  range.selectNode(element);
  sel.removeAllRanges();
  sel.addRange(range);
  var text = sel.toString();
  sel.removeAllRanges();
  return text;
}
function findInputForVKURL(urlString) {
  var inputs = document.getElementsByTagName('input');
  for (var i = 0; i < inputs.length; i++) if ((inputs[i].value || '').indexOf(urlString) == 0) return inputs[i];
  return null;
}
function songStringForVKURL(urlString) {
  var input = findInputForVKURL(urlString);
  if (!input) return '';
  var result = '';
  for (var parent = input.parentNode; parent && result == ''; parent = parent.parentNode) {
    if (parent.nodeType != 1) break;
    var lines = visibleStringForElement(parent).trim().split('\n');
    result = lines[lines.length - 1];
    for (var i = lines.length - 2; i >= 0; i--) if (lines[i].length > result.length) result = lines[i];
  }
  return result;
}
songStringForVKURL(%@);
)JS";

} // namespace

void CustomWebView::modifyWindowOpen() { setWindowOpenHook(); }

// The script installs its hook once per page and returns at once after that, so the value of
// allowPopup_ is fixed by the first call; a later change takes effect only in a newly loaded page.
// The hook replaces the window.open that the page's own scripts call and asks through confirm, so
// it needs no bridge.
void CustomWebView::setWindowOpenHook() {
    // Each call fills the first placeholder still open, so the order here decides which argument
    // gets which value: the blank address, then the flag, then the question.
    std::string script = formatInt(format(kWindowOpenScript, scriptString("about:blank")).c_str(), allowPopup_ ? 1 : 0);
    script = format(script.c_str(),
                    scriptString(ns::localized("This website is trying to open Pop-Up in this window. Continue?", "BPBrowser")));
    stringByEvaluatingJavaScriptFromString(script);
}

// Can be run again as the page grows: links already handled carry an attribute that makes the
// script pass over them, so only new ones get a listener. The bridge is needed because a click
// reports the address through appBridge.
void CustomWebView::modifyAlink() { stringByEvaluatingBridgedJavaScript(kLinkScript); }

void CustomWebView::submitFormWithIndex(int index) {
    // A form sent by submit() fires no submit event, so the listener behind ONLOGINSUBMIT is not
    // called for it.
    stringByEvaluatingJavaScriptFromString(
        formatInt("function setOnLoginClickEvent(){document.forms[%d].submit();}setOnLoginClickEvent();", index));
}

void CustomWebView::setOnPasswordClickEventForFormIndex(int index) {
    // The hook script uses passwordFieldOfForm, so kFieldsScript must stand in front of it.
    stringByEvaluatingBridgedJavaScript(std::string(kFieldsScript) + formatInt(kPasswordHookScript, index));
}

// Builds a file name from the title found in the page and the extension found in the address;
// without a title there is no name at all.
std::optional<std::string> CustomWebView::songStringForVKURL(const std::string& mediaURL) {
    std::string name = stringByEvaluatingJavaScriptFromString(format(kSongScript, scriptString(mediaURL)));
    if (name.empty()) return std::nullopt;
    auto url = ns::URL::URLWithString(mediaURL);
    // An address that can't be parsed is used as raw text, which may still carry a query.
    std::string path = url ? url->path() : mediaURL;
    auto slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = last.rfind('.');
    std::string ext = dot == std::string::npos ? "" : last.substr(dot + 1);
    // Cuts such a query off: "a1.mp3?x=2" first gives "mp3?x=2", then "mp3". Without a question
    // mark find returns npos and the whole extension is kept.
    ext = ext.substr(0, ext.find('?'));
    return name + "." + (ext.empty() ? "mp3" : ext);
}

// The address is not used: the title comes from the first element with one class name, and the
// second class name is tried only if that gives nothing. The extension is always mp4.
std::optional<std::string> CustomWebView::videoStringForVKURL(const std::string&) {
    std::string name = stringByEvaluatingJavaScriptFromString(
        "function findVideoName(){var items = document.getElementsByClassName('vv_summary');if (items.length > 0){return "
        "items[0].innerHTML;}return null;}findVideoName();");
    if (name.empty())
        name = stringByEvaluatingJavaScriptFromString(
            "function findVideoName(){var items = document.getElementsByClassName('mv_min_title');if (items.length > "
            "0){return items[0].innerHTML;}return null;}findVideoName();");
    if (name.empty()) return std::nullopt;
    return name + ".mp4";
}

bool CustomWebView::savePage(const std::string& path) {
    // This is the document as it stands now, with changes made by scripts and any search mark
    // still in it, not the source as loaded. The html tag itself and the doctype are not part of
    // innerHTML.
    std::string html = stringByEvaluatingJavaScriptFromString("document.getElementsByTagName('html')[0].innerHTML");
    // An empty answer is written as well, so the result tells only how the write went.
    return ns::DataIO::writeFile(path, ns::Bytes(html.begin(), html.end()), true);
}
