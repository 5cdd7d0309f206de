// A framed single-line text field for user panels; accepted() on Return.
import QtQuick 2.5

Rectangle {
    id: frame
    property alias text: input.text
    property alias readOnly: input.readOnly
    property alias validator: input.validator
    property alias font: input.font
    signal accepted()

    width: 120
    height: 28
    color: input.readOnly ? "#eeeeee" : "white"
    border.color: input.activeFocus ? "#2e6db4" : "#a0a0a0"
    border.width: 1
    radius: 3

    TextInput {
        id: input
        anchors.fill: parent
        anchors.margins: 5
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        selectByMouse: true
        onAccepted: frame.accepted()
    }
}
