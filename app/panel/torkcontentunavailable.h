#pragma once
// The panel of a project item whose type has no panel: it only says that
// the module is not available.
#include "app/panel/torkpanel.h"

class TorkContentUnavailable : public TorkPanel
{
    Q_OBJECT
public:
    explicit TorkContentUnavailable(QWidget *parent = nullptr);
    ~TorkContentUnavailable() override;

public slots:
    void processIn(TorkMessage msg) override;
};
