// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { messages } from '../i18n/i18n';
import { ThemePicker } from './theme/ThemePicker';
import type { ThemeId } from './theme/themes';
import { PinInput } from './ui/PinInput';
import { TextInput } from './ui/TextInput';

afterEach(cleanup);

function withMessages(node: React.ReactNode) {
  return render(<I18nextProvider i18n={messages}>{node}</I18nextProvider>);
}

describe('kit components', () => {
  it('ThemePicker: "Same as the shop" stands for no own theme', () => {
    const onPick = vi.fn();
    function Harness() {
      const [value, setValue] = useState<ThemeId | null>('night');
      return (
        <ThemePicker
          value={value}
          onPick={(id) => {
            onPick(id);
            setValue(id);
          }}
          followShop={{ label: 'Same as the shop', shopTheme: 'green' }}
        />
      );
    }
    withMessages(<Harness />);
    const group = screen.getByRole('radiogroup', { name: 'Theme' });
    expect(group).toBeTruthy();
    expect(screen.getByRole('radio', { name: /Night Counter/ }).getAttribute('aria-checked')).toBe('true');
    expect(screen.getByText('Follows the owner: Pharmacy Green')).toBeTruthy();

    fireEvent.click(screen.getByRole('radio', { name: /Same as the shop/ }));
    expect(onPick).toHaveBeenLastCalledWith(null);
    expect(screen.getByRole('radio', { name: /Same as the shop/ }).getAttribute('aria-checked')).toBe('true');

    fireEvent.click(screen.getByRole('radio', { name: /Clinic Blue/ }));
    expect(onPick).toHaveBeenLastCalledWith('blue');
  });

  it('PinInput: keeps digits, completes once at the length', () => {
    const onComplete = vi.fn();
    function Harness() {
      const [pin, setPin] = useState('');
      return <PinInput label="PIN" value={pin} onChange={setPin} onComplete={onComplete} />;
    }
    render(<Harness />);
    const field = screen.getByLabelText('PIN') as HTMLInputElement;
    fireEvent.change(field, { target: { value: '1a2' } });
    expect(field.value).toBe('12');
    expect(onComplete).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: '123456' } });
    expect(field.value).toBe('1234');
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(onComplete).toHaveBeenCalledWith('1234');
    fireEvent.change(field, { target: { value: '1234x' } });
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it('TextInput: the filtered text is what a controlled form receives', () => {
    function Harness() {
      const [v, setV] = useState('');
      return (
        <>
          <TextInput aria-label="Tax" inputMode="decimal" value={v} onChange={(e) => setV(e.target.value)} />
          <output>{v}</output>
        </>
      );
    }
    render(<Harness />);
    fireEvent.change(screen.getByLabelText('Tax'), { target: { value: '1.2.5%' } });
    expect(screen.getByRole('status').textContent).toBe('1.25');
  });
});
