-- The filled radial burst is called "flash" from now on; "sparkle" names the particle effect.
UPDATE glow_styles SET completion_effect = 'flash' WHERE completion_effect = 'sparkle';
