CREATE TABLE IF NOT EXISTS glow_styles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    edges TEXT NOT NULL DEFAULT '["top"]',
    size_px INTEGER NOT NULL DEFAULT 120,
    color TEXT NOT NULL DEFAULT '#8AB4F8',
    opacity REAL NOT NULL DEFAULT 0.6,
    pulse INTEGER NOT NULL DEFAULT 0,
    pulse_period_ms INTEGER,
    completion_effect TEXT NOT NULL DEFAULT 'none'
);

CREATE TABLE IF NOT EXISTS reminders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    cron_expr TEXT NOT NULL,
    timeout_seconds INTEGER,
    glow_style_id INTEGER NOT NULL REFERENCES glow_styles(id) ON DELETE RESTRICT,
    enabled INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS reminders_enabled_idx ON reminders(enabled);

CREATE TABLE IF NOT EXISTS firings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    reminder_id INTEGER NOT NULL REFERENCES reminders(id) ON DELETE CASCADE,
    fired_at TEXT NOT NULL,
    dismissed_at TEXT,
    dismissal_method TEXT,
    undone_at TEXT
);

CREATE INDEX IF NOT EXISTS firings_reminder_idx ON firings(reminder_id);
CREATE INDEX IF NOT EXISTS firings_open_idx ON firings(dismissed_at) WHERE dismissed_at IS NULL;

CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS stats_daily (
    date TEXT PRIMARY KEY,
    completed_count INTEGER NOT NULL DEFAULT 0,
    total_time_to_dismiss_ms INTEGER NOT NULL DEFAULT 0
);

-- Ctrl+Shift+D rather than Ctrl+Alt+D, which some Linux desktops take to show the desktop or switch workspaces.
INSERT OR IGNORE INTO settings (key, value) VALUES
    ('autostart', 'false'),
    ('global_shortcut_dismiss', '"CommandOrControl+Shift+D"'),
    ('undo_grace_seconds', '10');
