-- When a firing's glow was first on screen (RFC 3339, UTC); none while it waits, held while the desktop is busy.
-- Firings recorded before this column are taken as shown.
ALTER TABLE firings ADD COLUMN shown_at TEXT;
UPDATE firings SET shown_at = fired_at;
