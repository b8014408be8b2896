// Loaded on demand by the update banner: the shell's updater calls.
export { checkForUpdate, downloadAndInstallUpdate } from "../shell";
