// The undo toast's timing.

/** The grace period in seconds from the stored setting: a finite number above 0, else 10. */
export function graceSeconds(stored: unknown): number {
  const n = typeof stored === 'number' ? stored : Number(stored);
  return Number.isFinite(n) && n > 0 ? n : 10;
}

/** Whole seconds left until the deadline, rounded up. */
export function secondsLeft(deadlineMs: number, nowMs: number): number {
  return Math.ceil((deadlineMs - nowMs) / 1000);
}
