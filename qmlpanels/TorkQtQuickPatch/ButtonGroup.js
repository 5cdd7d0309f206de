// Exclusive checking for the buttons of a ButtonColumn: checking one
// unchecks the others.
.pragma library

function exclusiveCheck(buttons, checkedButton) {
    for (var i = 0; i < buttons.length; ++i) {
        var b = buttons[i]
        if (b !== checkedButton && b.checkable !== undefined && b.checked !== undefined)
            b.checked = false
    }
}
