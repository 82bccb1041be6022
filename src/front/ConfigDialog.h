#pragma once

class Engine;
class ParameterMap;

// Runs the configuration dialog (GS_Config) in an engine and a GUI of its
// own, without sound, at the configured resolution and window mode; when that
// video mode cannot be opened, in a window at the default resolution, which
// the settings then offer. Everything it builds is gone when it returns.
//
// The outcomes of the dialog.
enum ConfigResult : int
{
    // OK: the settings hold the chosen values, and so does "engine.cfg"
    // unless it could not be written (logged as an ERROR).
    configAccepted = 0,
    // Quit, or the dialog's window was closed.
    configQuit = 1,
    // "Fehler bei der Initialisierung der GUI-Komponente" on standard output.
    configGuiFailed = 2,
    // "Fehler beim Initialisieren der Engine" on standard output.
    configEngineFailed = 4,
};

int runConfigDialog(ParameterMap& settings, const ParameterMap& defaults);

// The engine's video component got its subsystem but no window in the
// asked-for mode (a resolution the screen lacks, a full screen that cannot be
// had); without a display at all no mode would help.
bool videoModeFailed(const Engine& engine);
