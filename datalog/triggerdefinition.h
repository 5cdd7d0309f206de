#pragma once
// Data-log triggers as text: "<data object id>" (any change),
// "<id> > <level>" (rising through the level) and "<id> < <level>" (falling
// through it). The data logger's TriggerConfig property holds a list of them
// joined by ";".
#include <QString>

enum TriggerKind { Rising = 0, Falling = 1, AnyChange = 2 };

class TriggerDefinition
{
public:
    // Never fails: a text that is no valid trigger gives a record that
    // matches no data object (empty id) or has level 0.
    void parse(const QString &text);
    // The canonical text: one blank on each side of the operator, the level
    // in 'g' format with 6 digits.
    QString toText() const;

    bool isRising() const { return kind == Rising; }
    bool isFalling() const { return kind == Falling; }
    bool isAnyChange() const { return kind == AnyChange; }

    QString objectId;
    float level = 0.0f;
    TriggerKind kind = AnyChange;
};

// An empty (blank) text is valid and means no trigger.
bool isValidTrigger(const QString &text);
// A valid text in canonical form; any other text unchanged.
QString normalizeTrigger(const QString &text);
