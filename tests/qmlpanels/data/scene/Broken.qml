import QtQuick 2.5

Item {
    width: 100
    this is not QML
}
