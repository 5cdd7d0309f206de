// A scene with a fault in its element list, as one typo makes it: the
// collection throws (or, in the other modes, gives something that is not a
// text). "ok" gives the list as it should.
import QtQuick 2.5

Item {
    width: 200
    height: 100

    signal valueChanged(string dataObjectId, string newValue)
    signal instanceClosed(string dataObjectId, string instanceId)
    signal instancePositionChanged(string dataObjectId, string instanceId, int newX, int newY)
    signal messageStrOut(string msgStr)

    property string collectMode: "typo"
    property var items: []

    function dynamicUiCreateRequested(uiInstance, createdDataObjectId, uiFormatPropsMap, dataObjectName, initialValue) {
        items = items.concat([createdDataObjectId + "," + uiInstance])
    }
    function collectChildControlData() {
        if (collectMode === "typo")
            return itmes.join(";")
        if (collectMode === "nothing") {
            var unused = items.join(";")
            return
        }
        if (collectMode === "array")
            return items
        if (collectMode === "number")
            return items.length
        return items.join(";")
    }
}
