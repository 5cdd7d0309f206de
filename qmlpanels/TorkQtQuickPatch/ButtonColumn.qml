// A column of checkable buttons of which at most one is checked.
import QtQuick 2.5
import "ButtonGroup.js" as Group

Column {
    id: column
    spacing: 4
    property bool exclusive: true
    property Item checkedButton: null

    function buttonChecked(button) {
        if (!exclusive)
            return
        checkedButton = button
        Group.exclusiveCheck(column.children, button)
    }

    Component.onCompleted: {
        for (var i = 0; i < children.length; ++i) {
            var b = children[i]
            if (b.checkedChanged !== undefined) {
                (function (button) {
                    button.checkedChanged.connect(function () {
                        if (button.checked)
                            column.buttonChecked(button)
                    })
                })(b)
            }
        }
    }
}
