// Clicks where a person would click. A positioner, layout or list that has
// just changed (an item shown, a row added) places its children only at the
// window's next polish; until then an item's old place, or none, is where a
// click would land, and on a loaded machine that next polish can be late.
.pragma library

// Waits (a hang guard, not a speed limit) until nothing above the item still
// has to be placed, then clicks it at (x, y), by default its centre.
function click(testCase, item, x, y) {
    testCase.verify(item, "there is no item to click")
    for (var ancestor = item; ancestor; ancestor = ancestor.parent) {
        if (testCase.isPolishScheduled(ancestor))
            testCase.verify(testCase.waitForItemPolished(ancestor, 60000), "the window never placed " + item.objectName)
    }
    testCase.mouseClick(item, x, y)
}
