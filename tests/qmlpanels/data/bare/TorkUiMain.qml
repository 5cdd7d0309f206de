// A scene that offers none of the functions or signals a panel uses.
import QtQuick 2.5

Rectangle {
    width: 100
    height: 100
    color: "white"
}
