#pragma once
// TorkJoystickReader: positions and buttons of a joystick through the
// Linux joystick API. Joystick n is the device "js<n>" in the folder
// $TORKWIN_JOYSTICK_DIR (default /dev/input); its events are read without
// blocking and folded into the last known state. Results follow the
// multimedia joystick service the module was written for.
#include <QByteArray>
#include <QString>

struct JoystickPosition {
    // 0 to 65535, 32767 in the middle.
    unsigned x = 32767;
    unsigned y = 32767;
    unsigned z = 32767;
    // Bit n: button n + 1 pressed.
    unsigned buttons = 0;
};

class TorkJoystickReader
{
public:
    enum Result {
        Ok = 0,
        NoDriver = 6,
        InvalidParameters = 165,
        CannotCapture = 166,
        Unplugged = 167,
        Unexpected = 1,
    };

    TorkJoystickReader() = default;
    ~TorkJoystickReader();
    TorkJoystickReader(const TorkJoystickReader &) = delete;
    TorkJoystickReader &operator=(const TorkJoystickReader &) = delete;

    static QString deviceFolder();
    // Joystick number from 0; fills pos on Ok.
    int getPos(int number, JoystickPosition &pos);
    // A signed axis value of the joystick API on the 0..65535 scale.
    static unsigned axisToPosition(int value);

private:
    void closeDevice();

    int m_fd = -1;
    int m_number = -1;
    QString m_path;
    QByteArray m_pending;
    JoystickPosition m_state;
};
