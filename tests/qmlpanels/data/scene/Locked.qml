// A finished scene that keeps its users out of design mode.
import QtQuick 2.5

Item {
    width: 100
    height: 100
    property bool disallowDesignMode: true
    signal messageStrOut(string msgStr)
    function collectChildControlData() { return "" }
}
