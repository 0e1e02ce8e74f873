-- Two extras beside a reminder's glow, both off for every reminder before these columns: a soft sound played when
-- the glow shows, and a desktop notification (what screen readers announce), withdrawn when the glow is dismissed.
ALTER TABLE reminders ADD COLUMN play_sound INTEGER NOT NULL DEFAULT 0 CHECK (play_sound IN (0, 1));
ALTER TABLE reminders ADD COLUMN send_notification INTEGER NOT NULL DEFAULT 0 CHECK (send_notification IN (0, 1));
