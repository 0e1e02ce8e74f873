// What a reminder brings besides its glow, as its row in the list says it.

/** "With sound", "With notification", "With sound and notification", or null for neither. */
export function extrasText(r: { play_sound: boolean; send_notification: boolean }): string | null {
  const parts = [r.play_sound ? 'sound' : null, r.send_notification ? 'notification' : null].filter((p) => p !== null);
  return parts.length === 0 ? null : `With ${parts.join(' and ')}`;
}
