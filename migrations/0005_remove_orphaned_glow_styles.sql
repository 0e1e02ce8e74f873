-- Styles left behind by reminders deleted before a reminder's style went with it. The oldest style stays: it is
-- the one the program seeds.
DELETE FROM glow_styles
WHERE id NOT IN (SELECT glow_style_id FROM reminders)
  AND id <> (SELECT MIN(id) FROM glow_styles);
