// A round dial for user panels: drag around the centre to set the value
// between minimumValue and maximumValue.
import QtQuick 2.5

Item {
    id: dial
    property real minimumValue: 0
    property real maximumValue: 100
    property real value: 0
    property real stepSize: 0
    property color color: "#2e6db4"
    signal moved(real newValue)

    width: 100
    height: 100

    function clampValue(v) {
        if (stepSize > 0)
            v = Math.round((v - minimumValue) / stepSize) * stepSize + minimumValue
        return Math.max(minimumValue, Math.min(maximumValue, v))
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "#f4f4f4"
        border.color: "#808080"
        border.width: 2
    }

    Rectangle {
        id: needle
        width: 4
        height: dial.height / 2 - 8
        color: dial.color
        x: dial.width / 2 - width / 2
        y: 8
        transformOrigin: Item.Bottom
        rotation: maximumValue > minimumValue
                  ? -135 + 270 * (dial.value - minimumValue) / (maximumValue - minimumValue) : 0
    }

    MouseArea {
        anchors.fill: parent
        function update(mouse) {
            var dx = mouse.x - width / 2
            var dy = mouse.y - height / 2
            var angle = Math.atan2(dx, -dy) * 180 / Math.PI
            angle = Math.max(-135, Math.min(135, angle))
            var v = dial.clampValue(minimumValue + (angle + 135) / 270 * (maximumValue - minimumValue))
            if (v !== dial.value) {
                dial.value = v
                dial.moved(v)
            }
        }
        onPressed: update(mouse)
        onPositionChanged: update(mouse)
    }
}
