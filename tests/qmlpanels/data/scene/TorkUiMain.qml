// A user panel scene of the kind users write: one Text element per
// requested instance, values shown by data-object id, a log of every call
// the panel makes so that tests can read it back.
import QtQuick 2.5

Item {
    id: root
    width: 400
    height: 300

    signal valueChanged(string dataObjectId, string newValue)
    signal instanceClosed(string dataObjectId, string instanceId)
    signal instancePositionChanged(string dataObjectId, string instanceId, int newX, int newY)
    signal messageStrOut(string msgStr)

    property bool designMode: false
    property var calls: []
    property var messages: []
    property var values: ({})
    property var created: []

    function note(text) { calls = calls.concat([text]) }

    function messageStrIn(msgStrIn) {
        messages = messages.concat([msgStrIn])
    }
    function designModeToggled(designModeChecked) {
        designMode = designModeChecked
        note("design:" + designModeChecked)
    }
    function modelValueChanged(dataObjectId, newValue) {
        note("value:" + dataObjectId + "=" + newValue)
        for (var i = 0; i < elements.children.length; ++i) {
            var e = elements.children[i]
            if (e.dataObjectId === dataObjectId)
                e.text = newValue
        }
    }
    function dynamicUiCreateRequested(uiInstance, createdDataObjectId, uiFormatPropsMap, dataObjectName, initialValue) {
        var keys = Object.keys(uiFormatPropsMap).sort()
        var props = []
        for (var k = 0; k < keys.length; ++k)
            props.push(keys[k] + "=" + uiFormatPropsMap[keys[k]])
        created = created.concat([uiInstance + "|" + createdDataObjectId + "|" + props.join(",") + "|"
                                  + dataObjectName + "|" + initialValue])
        element.createObject(elements, { dataObjectId: createdDataObjectId, instance: uiInstance,
                                         text: initialValue })
    }
    function collectChildControlData() {
        var items = []
        for (var i = 0; i < elements.children.length; ++i) {
            var e = elements.children[i]
            if (!e.closed)
                items.push(e.dataObjectId + "," + e.instance)
        }
        return items.join(";")
    }

    // What a person does in the scene, driven by the tests.
    function userSetsValue(id, value) { valueChanged(id, value) }
    function userSends(text) { messageStrOut(text) }
    function userClosesFirst() {
        var e = elements.children[0]
        e.closed = true
        instanceClosed(e.dataObjectId, e.instance)
    }
    function elementCount() { return elements.children.length }
    function shownValue(id) {
        for (var i = 0; i < elements.children.length; ++i)
            if (elements.children[i].dataObjectId === id)
                return elements.children[i].text
        return "<none>"
    }

    Item { id: elements; anchors.fill: parent }

    Component {
        id: element
        Text {
            property string dataObjectId
            property string instance
            property bool closed: false
        }
    }
}
