/// <reference types="svelte" />
/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** The maker's hosted feedback form (a build setting). */
  readonly VITE_FEEDBACK_URL: string;
}
