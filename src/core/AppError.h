// The one error type of the program: a number the callers can test and a description
// in the program's own words. Numbers come from the catalogue in ErrorNumbers.h.
#pragma once

#include "core/ErrorNumbers.h"

#include <QString>
#include <exception>
#include <string>

struct AppError : std::exception {
    int number = 0;
    QString description;

    AppError(int num, QString desc) : number(num), description(std::move(desc)) {
        m_what = description.toStdString();
    }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_what;
};
