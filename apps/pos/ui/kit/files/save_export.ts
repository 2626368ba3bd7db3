// Saving an export: the bytes go to the native save_file command (the save-as dialog, or the
// Downloads folder of a headless host), which answers where they went. The user hears of a save
// or a failure here; a cancelled dialog is silent.
import { toast } from 'sonner';

import { errorMessage, nativeCommands, serviceReply } from '../../data';
import { translate } from '../../i18n/i18n';

/** The file's own name in a path of either kind of separator. */
export function lastPathComponent(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1];
}

/** The saved path, or null when the user cancelled or the save failed (told by a toast). */
export async function saveExport(blob: Blob, name: string): Promise<string | null> {
  try {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    const path = await serviceReply(nativeCommands.saveFile(name, bytes));
    if (path === null) return null;
    toast.success(translate('common.fileSaved', { name: lastPathComponent(path) }));
    return path;
  } catch (error) {
    toast.error(errorMessage(error, translate));
    return null;
  }
}
