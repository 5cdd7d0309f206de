#pragma once
// TorkContentPlot: the content panel "datalog_plot". It shows the time
// series of data objects that its data logger samples or has loaded, in a
// TorkPlot, and lets the user choose time and value per division, place a
// cursor, page through the recorded time, pause the live view, copy the
// plot and remove it from the project.
//
// The view is 20 divisions wide. It either follows the newest data or
// stays on `viewWindow`, which the scroll bar, the step and seek buttons
// and the Time/Div field set. A single-shot timer runs the refresh pass
// (torkcontentplotrefresh.cpp) while the logger's status is inside the
// plot's band (0..999, 1100 or 1203); the pass re-arms the timer with its own
// run time, clamped to 100..2000 ms.
//
// A panel whose document is missing (set-up failed) has no controls: it
// saves nothing and ignores its module's messages.
#include "app/panel/torkpanel.h"
#include "datalog/timeinterval.h"
#include "datalog/torknewplotconfigurationdata.h"
#include "datalog/torkplot.h"
#include "datalog/valuesrange.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class DataLogSample;
class QComboBox;
class QLabel;
class QScrollBar;
class QToolButton;
class TorkScaling;

class TorkContentPlot : public TorkPanel
{
    Q_OBJECT
public:
    // Monotonic milliseconds; the refresh reads its run time through it.
    using Clock = std::function<qint64()>;

    explicit TorkContentPlot(QWidget *parent = nullptr);
    ~TorkContentPlot() override;

    bool eventFilter(QObject *watched, QEvent *event) override;
    QString saveToProject() override;
    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;

    // The first document of a new plot, as the data-log panel stores it.
    static QString plotConfigurationText(const QString &title, const QList<TorkNewPlotConfigurationData> &curves,
                                         const QDateTime &earliest);
    // One point per sample: x = milliseconds from base, y = the value,
    // scaled when a scaling is given (0 where the formula fails).
    static QVector<QPointF> toPoints(const std::vector<DataLogSample> &samples, const QDateTime &base,
                                     const TorkScaling *scaling);

    // Used by the refresh.
    double msPerDivision() const;
    QDateTime earliestTimeStamp() const;
    bool isFollowing() const;
    void showWindow(const TimeInterval &window);
    void updateScrollRange(const TimeInterval &requestWindow, const TimeInterval &dataSpan, bool dataSpanValid);
    void updateScrollPosition();
    void resetScrollRange();
    // Milliseconds per pixel of the time axis: the thinning step.
    double msPerPixel() const;

    void setRefreshClock(Clock clock);

    // State, for tests and the manual's pictures.
    bool isSetUp() const { return m_setUp; }
    TorkPlot *plot() const { return m_plot.data(); }
    QTimer *refreshTimer() { return &m_refreshTimer; }
    const TimeInterval &viewWindow() const { return m_viewWindow; }
    const TimeInterval &displayedWindow() const { return m_displayedWindow; }
    const ValuesRange &valueRange() const { return m_valueRange; }
    int searchDirection() const { return m_searchDirection; }
    double cursorPosition() const { return m_cursorPosition; }
    double scrollStep() const { return m_scrollStep; }
    bool navigated() const { return m_navigated; }
    int repeatCount() const { return m_repeatCount; }
    bool isRemoved() const { return m_removed; }
    int lastStatus() const { return m_lastStatus; }
    const QMap<QString, int> &sharedIds() const { return m_sharedIds; }
    const QStringList &curveIds() const { return m_curveIds; }
    // The compiled scaling of a data object id; null without one.
    const TorkScaling *scalingOf(const QString &dataObjectId) const;

public slots:
    void processIn(TorkMessage msg) override;
    void on_cmbTimePerDiv_currentIndexChanged(int index);
    void on_cmbYAxis_editTextChanged(const QString &text);
    void on_cmbYAxis_currentIndexChanged(const QString &text);
    void userManipulatedScrollbar();
    void copyToClipboardClicked();
    void navigateLaterReleased();
    void navigateEarlierReleased();
    void navigateToStartClicked();
    void navigateToEndClicked();
    void navigateToNextDataClicked();
    void navigateToPrevDataClicked();
    void btnRemovePlotPanelClicked();
    void cursorMovedWithinPlot(int newPos);
    void scrollBarValueChanged(int newVal);
    void updateDisplayedData();
    void navigateLaterClicked();
    void navigateEarlierClicked();
    void onPauseClicked(bool checked);
    void onPauseToggled(bool checked);

private:
    QToolButton *addButton(const QString &name, const QString &face, bool icon, const QString &toolTip);
    void buildControls(const QString &valueTitle, const QDateTime &axisStart);
    void applyValueRangeText();
    void setControlsEnabled(bool enabled);
    void takeSharedIds(const QString &text);
    void navigateBy(int divisions);
    bool viewAtStart() const;
    void stepClicked(bool later);
    void seekClicked(bool later);
    TimeInterval windowFrom(const QDateTime &start) const;

    bool m_setUp = false;
    int m_lastStatus = -1;
    bool m_removed = false;
    bool m_controlsEnabled = true;
    QString m_lastSharedIdsText;
    QString m_title;
    QStringList m_valuePresets;
    ValuesRange m_valueRange;
    QList<TorkNewPlotConfigurationData> m_curves;
    QStringList m_curveIds;

    QPointer<QScrollBar> m_scrollBar;
    QPointer<QComboBox> m_cmbYAxis;
    QPointer<QLabel> m_lblValueRange;
    QPointer<QComboBox> m_cmbTimePerDiv;
    QPointer<QToolButton> m_btnPause;
    QPointer<QToolButton> m_btnCopy;
    QPointer<QToolButton> m_btnRemovePlotPanel;
    QPointer<QToolButton> m_btnStepForward;
    QPointer<QToolButton> m_btnStepBackward;
    QPointer<QToolButton> m_btnToEnd;
    QPointer<QToolButton> m_btnToStart;
    QPointer<QToolButton> m_btnSeekForward;
    QPointer<QToolButton> m_btnSeekBackward;
    QPointer<TorkPlot> m_plot;

    bool m_navigated = false;
    double m_scrollStep = 1.0;
    double m_cursorPosition = 10.0;
    int m_repeatCount = 0;
    TimeInterval m_viewWindow;
    int m_searchDirection = 0;
    TimeInterval m_displayedWindow;
    bool m_updatingScrollBar = false;
    QTimer m_refreshTimer;
    Clock m_clock;
    QMap<QString, int> m_sharedIds;
    // Compiled once per id; the node keeps its place while the text stays.
    std::map<QString, std::unique_ptr<TorkScaling>> m_scalings;
};
