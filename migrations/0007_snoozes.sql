-- A glow snoozed by the user: its reminder glows again at due_at (RFC 3339, UTC), once, whatever its schedule says.
CREATE TABLE snoozes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    reminder_id INTEGER NOT NULL REFERENCES reminders (id) ON DELETE CASCADE,
    due_at TEXT NOT NULL
);
CREATE INDEX snoozes_reminder_idx ON snoozes (reminder_id);
