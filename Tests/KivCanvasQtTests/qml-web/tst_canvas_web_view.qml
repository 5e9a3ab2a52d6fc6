import QtQuick
import QtTest
import QtWebEngine
import Kiv.Canvas
import Kiv.Canvas.Web

// The confined web view with Qt WebEngine: a stream loads its page once and
// swaps fragments in; a page reaches nothing outside its scheme; an
// inactive tab pauses the page; a click reaches the page but never takes the
// focus; a link clicked opens in the browser, or the page says why it did not.
Item {
    id: root
    width: 640
    height: 480

    Component {
        id: webComponent
        CanvasWebView { width: 400; height: 300; htmlContent: "" }
    }
    Component {
        id: bareViewComponent
        WebEngineView { width: 200; height: 100; profile: CanvasWeb.profile }
    }
    TextInput {
        id: focusHolder
        width: 100
        height: 20
        y: 400
    }
    SignalSpy {
        id: blockedSpy
        target: CanvasWeb
        signalName: "requestBlocked"
    }

    TestCase {
        name: "CanvasWebView"
        when: windowShown

        function evaluate(view, script) {
            var state = { done: false, value: undefined }
            view.runJavaScript(script, function (result) { state.value = result; state.done = true })
            tryVerify(() => state.done, 20000, script)
            return state.value
        }

        // The view and a count of the page loads it started.
        function makeView(html) {
            var web = createTemporaryObject(webComponent, root, { htmlContent: html })
            var counts = { loads: 0 }
            web.view.loadingChanged.connect(function (info) {
                if (info.status === WebEngineView.LoadStartedStatus)
                    ++counts.loads
            })
            waitForLoad(web)
            return { web: web, counts: counts }
        }

        function waitForLoad(web) {
            tryVerify(() => !web.view.loading && web.view.loadProgress === 100, 30000)
        }

        function test_aStreamLoadsItsPageOnceAndSwapsEveryLaterFragment() {
            var made = makeView("<!DOCTYPE html><p>before</p>")
            var web = made.web
            var counts = made.counts
            verify(String(web.view.url).startsWith("kiv-canvas:page/"))
            var loadsBefore = counts.loads
            var tricky = "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>\"q\" \\ back\nline</script></text></svg>"
            for (var i = 0; i < 10; ++i) {
                var fragment = i === 9 ? tricky : "<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"" + (i + 1) + "\"/></svg>"
                web.htmlContent = webFixture.streamPage
                web.svgFragment = fragment
                if (i === 0) {
                    tryVerify(() => counts.loads === loadsBefore + 1, 30000)
                    waitForLoad(web)
                    continue
                }
                tryVerify(() => evaluate(web.view, "window._x ? window._x.s : ''") === fragment, 30000, "fragment " + i)
            }
            compare(counts.loads, loadsBefore + 1)
            compare(evaluate(web.view, "document.getElementById('svg-container').textContent"), "\"q\" \\ back\nline")

            // The stream ends with its final page; the same page again, or a
            // tab change, loads nothing.
            web.svgFragment = null
            web.htmlContent = "<!DOCTYPE html><p>final</p>"
            tryVerify(() => counts.loads === loadsBefore + 2, 30000)
            waitForLoad(web)
            web.isTabActive = false
            web.isTabActive = true
            web.htmlContent = "<!DOCTYPE html><p>final</p>"
            tryVerify(() => evaluate(web.view, "document.body.textContent") === "final")
            compare(counts.loads, loadsBefore + 2)
        }

        function test_aPageReachesNothingOutsideItsScheme() {
            var image = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="
            var page = "<!DOCTYPE html><html><head><script>"
                + "window.violations = [];"
                + "document.addEventListener('securitypolicyviolation', function (e) { violations.push(e.effectiveDirective); });"
                + "window.inlineRan = true;"
                + "</script></head><body>"
                + "<img id=\"remote\" src=\"" + webFixture.serverURL("/img") + "\">"
                + "<img id=\"inline\" src=\"" + image + "\">"
                + "<form id=\"form\" method=\"POST\" action=\"" + webFixture.serverURL("/form") + "\"><input name=\"a\" value=\"b\"></form>"
                + "<script>fetch('" + webFixture.serverURL("/fetch") + "').then(function () { window.fetched = 'yes'; }, function () { window.fetched = 'no'; });</script>"
                + "</body></html>"
            var web = makeView(page).web
            var shownURL = String(web.view.url)
            compare(evaluate(web.view, "window.inlineRan === true"), true)
            tryVerify(() => evaluate(web.view, "document.getElementById('inline').naturalWidth") === 1, 20000)
            tryVerify(() => evaluate(web.view, "window.fetched || ''") === "no", 20000)
            compare(evaluate(web.view, "document.getElementById('remote').naturalWidth"), 0)

            evaluate(web.view, "document.getElementById('form').submit(); true")
            tryVerify(() => evaluate(web.view, "violations.indexOf('form-action') >= 0"), 20000)
            var violations = evaluate(web.view, "violations.join(',')")
            verify(violations.indexOf("img-src") >= 0, violations)
            verify(violations.indexOf("connect-src") >= 0, violations)

            var navigations = 0
            web.view.navigationRequested.connect(function () { ++navigations })
            evaluate(web.view, "location = 'https://example.org'; true")
            tryVerify(() => navigations > 0, 20000)
            compare(String(web.view.url), shownURL)
            compare(evaluate(web.view, "window.inlineRan === true && location.protocol"), "kiv-canvas:")
            compare(webFixture.opened, [])
            compare(webFixture.serverRequests(), 0)
        }

        function test_theLinkClickedOpensOrThePageSaysWhyItDidNot() {
            var link = "https://example.org/guide"
            var web = makeView("<!DOCTYPE html><body style=\"margin:0\"><a href=\"" + link
                + "\" style=\"display:block;width:400px;height:300px\">the guide</a></body>").web
            var notice = findChild(web, "canvas.web.linkNotice")
            var before = webFixture.opened.length
            mouseClick(web, 200, 150)
            tryVerify(() => webFixture.opened.length === before + 1, 20000)
            compare(webFixture.opened[before], link)
            verify(!notice.visible)

            var refusal = "The browser refused to start because Kiv runs as root, and browsers do not run as root. Open " + link
                + " in a browser of your own user."
            webFixture.refusal = refusal
            mouseClick(web, 200, 150)
            tryVerify(() => notice.visible, 20000)
            compare(web.linkNotice, refusal)
            webFixture.refusal = ""
        }

        function test_theProfileRefusesEveryRequestOutsideTheCanvasScheme() {
            blockedSpy.clear()
            var bare = createTemporaryObject(bareViewComponent, root)
            bare.url = webFixture.serverURL("/direct")
            tryVerify(() => blockedSpy.count > 0, 30000)
            compare(String(blockedSpy.signalArguments[0][0]), webFixture.serverURL("/direct"))
            compare(webFixture.serverRequests(), 0)
        }

        function test_anInactiveTabPausesThePageAndAClickLeavesTheFocus() {
            var web = makeView("<!DOCTYPE html><html><head><script>window.events = []; window.clicks = 0;"
                + "document.addEventListener('visibilitychange', function () { events.push(document.hidden); });"
                + "document.addEventListener('click', function () { clicks++; });</script>"
                + "</head><body style='height:300px'></body></html>").web
            verify(!web.view.audioMuted)
            web.isTabActive = false
            tryVerify(() => evaluate(web.view, "events.join(',')") === "true", 20000)
            verify(web.view.audioMuted)
            web.isTabActive = true
            tryVerify(() => evaluate(web.view, "events.join(',')") === "true,false", 20000)
            verify(!web.view.audioMuted)

            focusHolder.forceActiveFocus()
            verify(focusHolder.activeFocus)
            mouseClick(web.view, 100, 100)
            wait(0)
            verify(focusHolder.activeFocus)
            verify(!web.view.activeFocus)
            // The click itself reached the page.
            tryVerify(() => evaluate(web.view, "clicks") === 1, 20000)
        }
    }
}
