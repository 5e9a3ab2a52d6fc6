import QtQuick
import QtTest
import Kiv.Theme

Item {
    id: root
    width: 2200
    height: 800

    Component {
        id: pageComponent
        PageLayout {
            Rectangle { anchors.fill: parent; color: "steelblue" }
        }
    }

    TestCase {
        name: "PageLayout"
        when: windowShown

        function test_guttersAreTwentyForEveryDockPosition_data() {
            var rows = []
            var positions = ["left", "right", "top", "bottom", "hidden", "diagonal"]
            for (var i = 0; i < positions.length; ++i) {
                rows.push({ tag: positions[i] + " auto-hiding", position: positions[i], autoHide: true })
                rows.push({ tag: positions[i] + " pinned", position: positions[i], autoHide: false })
            }
            return rows
        }

        function test_guttersAreTwentyForEveryDockPosition(row) {
            compare(ThemeKit.pageLeadingGutter(row.position, row.autoHide), 20)
            compare(ThemeKit.pageTrailingGutter(row.position, row.autoHide), 20)
            var page = createTemporaryObject(pageComponent, root, { dockPosition: row.position, dockAutoHide: row.autoHide, width: 800, height: 600 })
            compare(page.leadingGutter, 20)
            compare(page.trailingGutter, 20)
        }

        function test_contentStaysBetween600And1000Wide_data() {
            return [
                { tag: "narrower than the minimum row", width: 500, content: 600, x: 20 },
                { tag: "exactly the minimum row", width: 640, content: 600, x: 20 },
                { tag: "in between", width: 900, content: 860, x: 20 },
                { tag: "wide", width: 1500, content: 1000, x: 250 },
                { tag: "very wide", width: 2200, content: 1000, x: 600 },
            ]
        }

        function test_contentStaysBetween600And1000Wide(row) {
            var page = createTemporaryObject(pageComponent, root, { width: row.width, height: 600 })
            var content = findChild(page, "pageContent")
            compare(content.width, row.content)
            compare(content.x, row.x)
            compare(content.y, 50)
        }

        function test_inactiveLeavesThePageAsItIs() {
            var page = createTemporaryObject(pageComponent, root, { active: false, width: 2000, height: 600 })
            var content = findChild(page, "pageContent")
            compare(content.width, 2000)
            compare(content.x, 0)
            compare(content.y, 0)
        }
    }
}
