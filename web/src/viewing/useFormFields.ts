import { useCallback, useEffect, useRef, useState } from 'react';
import { downloadBlob } from '../bridge';
import { currentFileBlob } from './api';
import { detectFormFields, fillForm, FILLED_FORM_NAME, type FormField, type FormValues } from './formFields';

export interface FormFilling {
  /** The document's fillable fields; empty when it has no form (or detection failed). */
  fields: readonly FormField[];
  values: FormValues;
  setValue: (name: string, value: string | boolean) => void;
  /** Writes the values into a copy of the open document and downloads it. */
  downloadFilled: () => Promise<void>;
  busy: boolean;
}

/**
 * The open document's form: detected once per document, values kept in memory only. The open
 * document itself never changes; the filled copy is made from its bytes.
 */
export function useFormFields(docId: string, notify: (message: string) => void): FormFilling {
  const [fields, setFields] = useState<readonly FormField[]>([]);
  const [values, setValues] = useState<FormValues>({});
  const [busy, setBusy] = useState(false);
  const latest = useRef(values);
  latest.current = values;

  useEffect(() => {
    let current = true;
    setFields([]);
    setValues({});
    currentFileBlob()
      .then((file) => detectFormFields(file.id))
      .then(
        (found) => current && setFields(found),
        (reason: unknown) => console.error('Failed to detect form fields:', reason),
      );
    return () => {
      current = false;
    };
  }, [docId]);

  const setValue = useCallback((name: string, value: string | boolean) => setValues((old) => ({ ...old, [name]: value })), []);

  const downloadFilled = useCallback(async () => {
    if (busy) return;
    setBusy(true);
    try {
      const file = await currentFileBlob();
      const filled = await fillForm(file.id, latest.current, FILLED_FORM_NAME);
      for (const message of filled.rejected) console.warn(message);
      downloadBlob(filled.blob, FILLED_FORM_NAME);
    } catch (reason) {
      console.error('Failed to fill the form:', reason);
      notify(reason instanceof Error ? reason.message : 'Failed to fill the form');
    } finally {
      setBusy(false);
    }
  }, [busy, notify]);

  return { fields, values, setValue, downloadFilled, busy };
}
