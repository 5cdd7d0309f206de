#pragma once
// The serial-terminal call parser: splits a method call written as text
// ("Name(param, \"text\", ...)") into the method name and its parameter
// texts, checks it against a method table (parameter count and the kind of
// each) and removes the quotes of quoted parameters. On refusal it gives
// one of a fixed set of messages, which the serial-terminal module answers
// with. Calls nothing outside; pure functions.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <initializer_list>

struct SernovaParamSpec {
    enum Kind { String = 0, Bool = 1, Long = 2, Double = 3, Short = 4 };
    bool optional = false;
    Kind kind = String;
};

struct SernovaMethodSpec {
    SernovaMethodSpec() = default;
    // Mandatory parameters come before the optional ones; the count of
    // mandatory ones is taken from the flags.
    SernovaMethodSpec(std::initializer_list<SernovaParamSpec> list);

    QList<SernovaParamSpec> params;
    int mandatory = 0;
};

// Method name in lower case -> its parameters.
using SernovaMethodTable = QMap<QString, SernovaMethodSpec>;

// call is the request text trimmed of white space at both ends. True when
// it parses and fits its entry: name is the method name as written
// (trimmed), params the parameter texts without their quotes. False with
// the refusal's message in error; params are then not to be used.
bool parseSernovaCall(const QString &call, const SernovaMethodTable &table, QString &name, QStringList &params,
                      QString &error);
