#pragma once

#include <QString>

// One line typed on the terminal with echo off, for secrets that must never
// travel on a command line. The prompt goes to standard error; the terminal
// gets its echo back whatever happens, an interrupting signal included. On
// standard input that is no terminal, the line is read as it comes.
QString askHidden(const QString& prompt);

// One line of standard input without its line end (LF or CR LF), for a
// secret given as --...-stdin; false at the end of the input.
bool readInputLine(QString* line);

// Gives the terminal its echo back if a prompt left it off: for a program
// whose stop signals are held and that ends on them by its own road, where
// the prompt's own handler never runs. Async-signal-safe.
void restoreTerminal();
