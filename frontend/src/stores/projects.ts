// The project list and the project the research, insights, competitors and scan pages work on.
import { createSignal } from "solid-js";
import { invoke } from "../shell";

export interface Project {
  id: number;
  name: string;
  description: string;
  created_at: string;
  updated_at: string;
}

const [projects, setProjects] = createSignal<Project[]>([]);
// 1 until the first load picks the first project; the back end makes project 1 on demand.
const [currentProjectId, setCurrentProjectId] = createSignal(1);
const [projectsLoaded, setProjectsLoaded] = createSignal(false);

export { projects, currentProjectId, setCurrentProjectId, projectsLoaded };

/**
 * Loads the list once (or again with force). Only an unforced first load moves the current
 * project, to the first one. Errors leave everything as it was, so a later call retries.
 */
export async function loadProjects(force = false): Promise<void> {
  if (projectsLoaded() && !force) return;
  let list: Project[];
  try {
    list = await invoke<Project[]>("cmd_get_projects");
  } catch {
    return;
  }
  if (!Array.isArray(list)) return;
  setProjects(list);
  if (!force && list.length > 0) setCurrentProjectId(list[0].id);
  setProjectsLoaded(true);
}

export function resetProjects(): void {
  setProjects([]);
  setCurrentProjectId(1);
  setProjectsLoaded(false);
}
